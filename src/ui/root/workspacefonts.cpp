#include "ui/root/workspacefonts.h"

#include "ui/style/textfonts.h"
#include "ui/style/theme.h"

namespace velmora::ui {

QList<QFont> workspaceFonts()
{
    const Theme theme;
    return distinctFonts({
        {theme.headingFamily, QFont::Bold, theme.em105}, // the sidebar's brand
        {theme.bodyFamily, QFont::DemiBold, theme.em88}, // "New chat"
        {theme.bodyFamily, QFont::Medium, theme.em88},   // a navigation item
        {theme.bodyFamily, QFont::Bold, theme.em60},     // its "Soon" tag
        {theme.bodyFamily, QFont::DemiBold, theme.em72}, // "Recent"
        {theme.bodyFamily, QFont::Normal, theme.em85},   // a chat's title
        {theme.bodyFamily, QFont::Normal, theme.em82},   // no chats yet
        {theme.bodyFamily, QFont::Bold, theme.em72},     // the profile's initial
        {theme.bodyFamily, QFont::Normal, theme.em75},   // the profile's address
        {theme.headingFamily, QFont::Bold, theme.em150}, // the welcome's heading
        {theme.bodyFamily, QFont::Normal, theme.em92},   // the welcome's text
        {theme.bodyFamily, QFont::Normal, theme.em95},   // the composer
        {theme.bodyFamily, QFont::Normal, theme.em78},   // an attachment's name
    });
}

} // namespace velmora::ui
