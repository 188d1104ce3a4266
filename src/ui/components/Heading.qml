import QtQuick
import Velmora

// A heading (levels 1 to 3): Space Grotesk, bold, no margins; the view gives the size.
UiText {
    font.family: Theme.headingFamily
    font.weight: Font.Bold
}
