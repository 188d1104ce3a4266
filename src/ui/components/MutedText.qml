import QtQuick
import Velmora

// Shared text style `muted`.
UiText {
    color: Theme.textDimmer
    wrapMode: Text.Wrap
}
