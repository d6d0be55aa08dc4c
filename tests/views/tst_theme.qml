import QtQuick
import QtTest
import Corvane.Views

// The theme and the controls as they draw: colours read back from the
// rendered pixels, Inter as the font really used.
Item {
    id: root
    width: 400
    height: 300

    AppButton {
        id: accent
        x: 10; y: 10
        variant: "accent"
        text: "Scan"
    }
    AppButton {
        id: plain
        x: 10; y: 60
        text: "Open"
    }
    AppButton {
        id: link
        x: 10; y: 110
        variant: "link"
        text: "Open the folder"
    }
    AppText {
        id: text
        x: 10; y: 150
        text: "Frames"
    }
    AppText {
        id: label
        x: 10; y: 180
        variant: "label"
        text: "TARGET"
    }

    Item {
        id: scaled
        x: 200; y: 10
        width: 100; height: 100
        scale: 1.5
        transformOrigin: Item.TopLeft
        AppButton {
            id: tipOwner
            text: "Owner"
            Tip { id: tip; text: "A tooltip"; delay: 0 }
        }
    }

    TestCase {
        name: "Theme"
        when: windowShown

        // The colour at an item's left edge, halfway down: inside the
        // rounded background, clear of the text.
        function surfaceColour(item) {
            const image = grabImage(item)
            return image.pixel(3, Math.floor(item.height / 2))
        }

        function holdsColour(item, colour) {
            const image = grabImage(item)
            for (let y = 0; y < item.height; ++y)
                for (let x = 0; x < item.width; ++x)
                    if (Qt.colorEqual(image.pixel(x, y), colour))
                        return true
            return false
        }

        // A tooltip opens at the scale its owner is drawn at (the overlay
        // it sits on is outside the scaled view), centred under it.
        function test_tooltipFollowsTheInterfaceScale() {
            tip.visible = true
            tryVerify(() => tip.opened)
            compare(tip.scale, 1.5)
            const owner = tipOwner.mapToItem(null, tipOwner.width / 2, tipOwner.height)
            const shown = tip.contentItem.mapToItem(null, tip.contentItem.width / 2, 0)
            fuzzyCompare(shown.x, owner.x, 1)
            verify(shown.y > owner.y)
            tip.visible = false
            tryVerify(() => !tip.opened)
        }

        function test_brushes() {
            compare(Theme.appBg, Qt.color("#0B0E14"))
            compare(Theme.accent, Qt.color("#7C5CBF"))
            compare(Theme.bad, Qt.color("#F85149"))
        }

        function test_accentAndItsHover() {
            mouseMove(root, 390, 290)
            tryVerify(() => Qt.colorEqual(surfaceColour(accent), "#7C5CBF"))
            mouseMove(accent, accent.width / 2, accent.height / 2)
            tryVerify(() => Qt.colorEqual(surfaceColour(accent), "#8E6FD0"))
            mouseMove(root, 390, 290)
            tryVerify(() => Qt.colorEqual(surfaceColour(accent), "#7C5CBF"))
        }

        function test_plainButtonHover() {
            mouseMove(root, 390, 290)
            tryVerify(() => Qt.colorEqual(surfaceColour(plain), "#1A2029"))
            mouseMove(plain, plain.width / 2, plain.height / 2)
            tryVerify(() => Qt.colorEqual(surfaceColour(plain), "#232B38"))
        }

        function test_linkIsUnderlinedGreyBlueWithoutBox() {
            mouseMove(root, 390, 290)
            // The underline is a solid line in the text colour.
            tryVerify(() => holdsColour(link, "#7E8CA0"))
            compare(link.background.color, Qt.color("transparent"))
            mouseMove(link, link.width / 2, link.height / 2)
            tryVerify(() => holdsColour(link, "#B9C6D4"))
            // No box under the pointer: the window shows through.
            verify(!holdsColour(link, "#1E2632"))
        }

        function test_interIsTheFontInUse() {
            compare(text.fontInfo.family, "Inter")
            compare(text.fontInfo.pixelSize, 13)
            compare(label.fontInfo.family, "Inter")
            compare(label.fontInfo.weight, Font.DemiBold)
            compare(accent.contentItem.children[0].children[1].fontInfo.family, "Inter")
            compare(plain.contentItem.children[0].children[1].fontInfo.family, "Inter")
        }
    }
}
