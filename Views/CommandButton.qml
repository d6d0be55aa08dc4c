import QtQuick
import Corvane.Views

// A button bound to a view model's command: enabled while the command can
// run, running it when clicked (with `argument` when one is given), and
// showing `tip` while hovered. Everything else is AppButton's.
//
// Table cells keep plain AppButtons with a CellTip: this one makes its
// tooltip up front, and cells make theirs on hover.
AppButton {
    id: control

    property Command command: null
    property var argument: undefined
    property string tip: ""

    enabled: command !== null && command.canExecute
    onClicked: {
        if (command === null)
            return;
        if (argument === undefined)
            command.execute();
        else
            command.execute(argument);
    }

    Tip {
        text: control.tip
        visible: control.tip !== "" && control.hovered
    }
}
