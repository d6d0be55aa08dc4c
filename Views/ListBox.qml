import QtQuick

// A plain list: no background and no border of its own; its items are
// ListBoxItems.
ListView {
    clip: true
    boundsBehavior: Flickable.StopAtBounds
}
