import QtQuick
import QtQuick.Layouts
import Corvane.Views

// The form that creates an observing location on the service for Upload rows
// that have none. Its logic (reading the coordinates, the place search, the
// creation) is the Upload tab's view model's; the found and error lines take
// no room while they are empty.
Overlay {
    id: overlay

    property BatchViewModel batch: null
    readonly property bool creating: batch !== null && batch.isCreatingLocation

    shown: batch !== null && batch.isNewLocationVisible

    OverlayCard {
        objectName: "NewLocationCard"
        width: 480

        ColumnLayout {
            anchors.fill: parent
            spacing: 10

            CardTitle {
                Layout.fillWidth: true
                text: "New location"
            }
            AppText {
                objectName: "NewLocationFor"
                Layout.fillWidth: true
                variant: "muted"
                wrapMode: Text.Wrap
                text: overlay.batch ? overlay.batch.newLocationFor : ""
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                LabelledField {
                    Layout.fillWidth: true
                    label: "Name"
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        AppTextField {
                            objectName: "NewLocationNameBox"
                            Layout.fillWidth: true
                            placeholderText: "e.g. Windhoek, or Backyard"
                            text: overlay.batch ? overlay.batch.newLocationName : ""
                            onTextEdited: if (overlay.batch) overlay.batch.newLocationName = text
                        }
                        CommandButton {
                            objectName: "FindLocationButton"
                            text: "Find"
                            command: overlay.batch ? overlay.batch.findNewLocationCommand : null
                            enabled: !overlay.creating && command !== null && command.canExecute
                            tip: "Look the place name up on OpenStreetMap and fill in its coordinates"
                        }
                    }
                }
                LabelledField {
                    Layout.fillWidth: true
                    label: "Latitude"
                    AppTextField {
                        objectName: "NewLocationLatitudeBox"
                        Layout.fillWidth: true
                        placeholderText: "-23.46  or  23 27 36 S"
                        text: overlay.batch ? overlay.batch.newLocationLatitude : ""
                        onTextEdited: if (overlay.batch) overlay.batch.newLocationLatitude = text
                    }
                }
                LabelledField {
                    Layout.fillWidth: true
                    label: "Longitude"
                    AppTextField {
                        objectName: "NewLocationLongitudeBox"
                        Layout.fillWidth: true
                        placeholderText: "18.02  or  18 01 12 E"
                        text: overlay.batch ? overlay.batch.newLocationLongitude : ""
                        onTextEdited: if (overlay.batch) overlay.batch.newLocationLongitude = text
                    }
                }
                LabelledField {
                    Layout.fillWidth: true
                    label: "Elevation"
                    AppTextField {
                        objectName: "NewLocationElevationBox"
                        Layout.fillWidth: true
                        placeholderText: "metres (optional)"
                        text: overlay.batch ? overlay.batch.newLocationElevation : ""
                        onTextEdited: if (overlay.batch) overlay.batch.newLocationElevation = text
                    }
                }
            }

            AppText {
                objectName: "NewLocationFound"
                Layout.fillWidth: true
                variant: "muted"
                wrapMode: Text.Wrap
                text: overlay.batch ? overlay.batch.newLocationFound : ""
                visible: text !== ""
            }
            AppCheckBox {
                objectName: "NewLocationEquipmentCheck"
                Layout.fillWidth: true
                visible: overlay.batch !== null && overlay.batch.canAlsoCreateEquipment
                text: overlay.batch ? overlay.batch.newLocationEquipmentText : ""
                checked: overlay.batch !== null && overlay.batch.newLocationAlsoEquipment
                onToggled: {
                    if (overlay.batch) overlay.batch.newLocationAlsoEquipment = checked;
                    checked = Qt.binding(function () { return overlay.batch !== null && overlay.batch.newLocationAlsoEquipment; });
                }
            }
            AppText {
                objectName: "NewLocationError"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.bad
                text: overlay.batch ? overlay.batch.newLocationError : ""
                visible: text !== ""
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                CommandButton {
                    objectName: "CancelNewLocationButton"
                    text: "Cancel"
                    command: overlay.batch ? overlay.batch.cancelNewLocationCommand : null
                }
                CommandButton {
                    objectName: "CreateLocationButton"
                    variant: "accent"
                    text: "Create"
                    command: overlay.batch ? overlay.batch.createNewLocationCommand : null
                    enabled: !overlay.creating && command !== null && command.canExecute
                }
            }
        }
    }
}
