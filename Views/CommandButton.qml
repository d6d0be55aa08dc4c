import QtQuick
import Corvane.Views

// A button bound to a view model's command: enabled while the command can
// run, running it when clicked (with `argument` when one is given). Its
// tooltip (`tip`) and what a reader hears are AppButton's.
AppButton {
    id: control

    property Command command: null
    property var argument: undefined

    enabled: command !== null && command.canExecute
    onClicked: {
        if (command === null)
            return;
        if (argument === undefined)
            command.execute();
        else
            command.execute(argument);
    }
}
