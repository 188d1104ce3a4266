#include "ui/signin/signinfonts.h"

#include "ui/style/textfonts.h"
#include "ui/style/theme.h"

namespace velmora::ui {

QList<QFont> signInFonts()
{
    const Theme theme;
    // In the order the screen lays them out.
    return distinctFonts({
        {theme.headingFamily, QFont::Bold, theme.em130},            // the brand's name
        {theme.bodyFamily, QFont::Normal, theme.em88},              // the subtitle
        {theme.bodyFamily, QFont::Normal, theme.em85},              // errors and notices
        {theme.bodyFamily, QFont::DemiBold, theme.em88},            // the Google button
        {theme.bodyFamily, QFont::Normal, theme.em76},              // "or"
        {theme.bodyFamily, QFont::DemiBold, theme.em82},            // a field's label
        {theme.bodyFamily, QFont::Normal, theme.em78},              // a field's input
        {theme.bodyFamily, QFont::DemiBold, theme.controlTextSize}, // the submit button
        {theme.bodyFamily, QFont::Medium, theme.em85},              // the mode switch
    });
}

} // namespace velmora::ui
