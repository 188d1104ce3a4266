import QtQuick
import Velmora

// Shared text style `inline-error`: 0.85 em of the 14.5 px base.
UiText {
    px: Theme.em85
    color: Theme.inlineError
    wrapMode: Text.Wrap
}
