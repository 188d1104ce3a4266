#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// The design tokens of the one dark look: colours, radii, curves, type and the shared rules.
// Views cite these by name, never by value. Constants of a compiled type: the engine builds no
// type for them at start-up, and the bindings that read them watch nothing.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    static QColor rgb(QRgb value) { return QColor::fromRgb(value); }
    static QColor argb(QRgb value) { return QColor::fromRgba(value); }

public:
    explicit Theme(QObject* parent = nullptr) : QObject(parent) {}

    // Colour tokens
    Q_PROPERTY(QColor purple MEMBER purple CONSTANT)
    const QColor purple = rgb(0x6366f1);
    Q_PROPERTY(QColor purpleLight MEMBER purpleLight CONSTANT)
    const QColor purpleLight = rgb(0x818cf8);
    Q_PROPERTY(QColor purpleDim MEMBER purpleDim CONSTANT)
    const QColor purpleDim = rgb(0x4f46e5);
    Q_PROPERTY(QColor greenLight MEMBER greenLight CONSTANT)
    const QColor greenLight = rgb(0x34d399);
    Q_PROPERTY(QColor bg MEMBER bg CONSTANT)
    const QColor bg = rgb(0x0b1120);
    Q_PROPERTY(QColor bgAlt MEMBER bgAlt CONSTANT)
    const QColor bgAlt = rgb(0x0e1626);
    Q_PROPERTY(QColor bgElevated MEMBER bgElevated CONSTANT)
    const QColor bgElevated = rgb(0x131b2e);
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    const QColor surface = rgb(0x161d33);
    Q_PROPERTY(QColor surfaceHover MEMBER surfaceHover CONSTANT)
    const QColor surfaceHover = rgb(0x1b2340);
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    const QColor border = rgb(0x1e2744);
    Q_PROPERTY(QColor borderStrong MEMBER borderStrong CONSTANT)
    const QColor borderStrong = rgb(0x2b3557);
    Q_PROPERTY(QColor text MEMBER text CONSTANT)
    const QColor text = rgb(0xf1f5f9);
    Q_PROPERTY(QColor textDim MEMBER textDim CONSTANT)
    const QColor textDim = rgb(0x9aa4bd);
    Q_PROPERTY(QColor textDimmer MEMBER textDimmer CONSTANT)
    const QColor textDimmer = rgb(0x6b7594);
    Q_PROPERTY(QColor purpleTint MEMBER purpleTint CONSTANT)
    const QColor purpleTint = rgb(0x1e2247);
    Q_PROPERTY(QColor greenTint MEMBER greenTint CONSTANT)
    const QColor greenTint = rgb(0x12291f);
    Q_PROPERTY(QColor amber MEMBER amber CONSTANT)
    const QColor amber = rgb(0xfbbf24);
    Q_PROPERTY(QColor amberTint MEMBER amberTint CONSTANT)
    const QColor amberTint = rgb(0x2c250f);
    Q_PROPERTY(QColor red MEMBER red CONSTANT)
    const QColor red = rgb(0xf87171);
    Q_PROPERTY(QColor redTint MEMBER redTint CONSTANT)
    const QColor redTint = rgb(0x2a1a1c);

    // Fixed colours outside the tokens
    Q_PROPERTY(QColor white MEMBER white CONSTANT)
    const QColor white = rgb(0xffffff);
    Q_PROPERTY(QColor inlineError MEMBER inlineError CONSTANT)
    const QColor inlineError = rgb(0xf87171);
    Q_PROPERTY(QColor brandGlow MEMBER brandGlow CONSTANT)
    const QColor brandGlow = argb(0x4d6366f1);
    Q_PROPERTY(QColor halo MEMBER halo CONSTANT)
    const QColor halo = argb(0x126366f1);
    Q_PROPERTY(QColor navActive MEMBER navActive CONSTANT)
    const QColor navActive = argb(0x1f6366f1);
    Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
    const QColor shadow = argb(0x66000000);
    Q_PROPERTY(QColor modalShadow MEMBER modalShadow CONSTANT)
    const QColor modalShadow = argb(0x73000000);
    Q_PROPERTY(QColor ghostShadow MEMBER ghostShadow CONSTANT)
    const QColor ghostShadow = argb(0x59000000);
    Q_PROPERTY(QColor bookShadow MEMBER bookShadow CONSTANT)
    const QColor bookShadow = argb(0x4d000000);
    Q_PROPERTY(QColor backdrop MEMBER backdrop CONSTANT)
    const QColor backdrop = argb(0x99050810);
    Q_PROPERTY(QColor bookPaper MEMBER bookPaper CONSTANT)
    const QColor bookPaper = rgb(0xf5f1e8);
    Q_PROPERTY(QColor bookBorder MEMBER bookBorder CONSTANT)
    const QColor bookBorder = rgb(0xd8cfb8);
    Q_PROPERTY(QColor bookSpine MEMBER bookSpine CONSTANT)
    const QColor bookSpine = rgb(0xc9bfa0);
    // Placeholders of text fields (the toolkit leaves their colour to us)
    Q_PROPERTY(QColor placeholder MEMBER placeholder CONSTANT)
    const QColor placeholder = textDimmer;

    // Radius tokens and the fixed radii
    Q_PROPERTY(qreal rSm MEMBER rSm CONSTANT)
    const qreal rSm = 10.0;
    Q_PROPERTY(qreal rMd MEMBER rMd CONSTANT)
    const qreal rMd = 16.0;
    Q_PROPERTY(qreal rLg MEMBER rLg CONSTANT)
    const qreal rLg = 22.0;
    Q_PROPERTY(qreal rBrandTile MEMBER rBrandTile CONSTANT)
    const qreal rBrandTile = 9.0;
    Q_PROPERTY(qreal rEntry MEMBER rEntry CONSTANT)
    const qreal rEntry = 8.0;
    Q_PROPERTY(qreal rChatDelete MEMBER rChatDelete CONSTANT)
    const qreal rChatDelete = 6.0;
    Q_PROPERTY(qreal rTail MEMBER rTail CONSTANT)
    const qreal rTail = 4.0;

    // Curves, as Easing.BezierSpline control points
    Q_PROPERTY(QVariantList ease MEMBER ease CONSTANT)
    const QVariantList ease = QVariantList{0.16, 1.0, 0.3, 1.0, 1.0, 1.0};
    Q_PROPERTY(QVariantList easeOut MEMBER easeOut CONSTANT)
    const QVariantList easeOut = QVariantList{0.0, 0.0, 0.58, 1.0, 1.0, 1.0};
    Q_PROPERTY(QVariantList easeInOut MEMBER easeInOut CONSTANT)
    const QVariantList easeInOut = QVariantList{0.42, 0.0, 0.58, 1.0, 1.0, 1.0};
    Q_PROPERTY(QVariantList fade MEMBER fade CONSTANT)
    const QVariantList fade = QVariantList{0.25, 0.1, 0.35, 1.0, 1.0, 1.0};

    // Durations in ms. The transitions to a changed look (hover, focus, state), on `ease`:
    Q_PROPERTY(int transitionXs MEMBER transitionXs CONSTANT)
    const int transitionXs = 100;
    Q_PROPERTY(int transitionSm MEMBER transitionSm CONSTANT)
    const int transitionSm = 120;
    Q_PROPERTY(int transitionMd MEMBER transitionMd CONSTANT)
    const int transitionMd = 150;
    Q_PROPERTY(int transitionLg MEMBER transitionLg CONSTANT)
    const int transitionLg = 180;
    Q_PROPERTY(int transitionXl MEMBER transitionXl CONSTANT)
    const int transitionXl = 200;
    Q_PROPERTY(int transitionXxl MEMBER transitionXxl CONSTANT)
    const int transitionXxl = 300;
    // The entry and exit motions of the views:
    Q_PROPERTY(int fadeDuration MEMBER fadeDuration CONSTANT)
    const int fadeDuration = 300;
    Q_PROPERTY(int authInDuration MEMBER authInDuration CONSTANT)
    const int authInDuration = 400;
    Q_PROPERTY(int modalDuration MEMBER modalDuration CONSTANT)
    const int modalDuration = 220;
    Q_PROPERTY(int chatRowDuration MEMBER chatRowDuration CONSTANT)
    const int chatRowDuration = 180;
    Q_PROPERTY(int popoverDuration MEMBER popoverDuration CONSTANT)
    const int popoverDuration = 150;
    Q_PROPERTY(int welcomeDuration MEMBER welcomeDuration CONSTANT)
    const int welcomeDuration = 350;
    Q_PROPERTY(int messageEntryDuration MEMBER messageEntryDuration CONSTANT)
    const int messageEntryDuration = 220;
    Q_PROPERTY(int modalMessageEntryDuration MEMBER modalMessageEntryDuration CONSTANT)
    const int modalMessageEntryDuration = 200;
    Q_PROPERTY(int stripDuration MEMBER stripDuration CONSTANT)
    const int stripDuration = 300;
    Q_PROPERTY(int taskRowDuration MEMBER taskRowDuration CONSTANT)
    const int taskRowDuration = 250;
    Q_PROPERTY(int scrollDuration MEMBER scrollDuration CONSTANT)
    const int scrollDuration = 300;
    // The endless and timed motions:
    Q_PROPERTY(int typingCycle MEMBER typingCycle CONSTANT)
    const int typingCycle = 1100;
    Q_PROPERTY(int typingStagger MEMBER typingStagger CONSTANT)
    const int typingStagger = 150;
    Q_PROPERTY(int spinDuration MEMBER spinDuration CONSTANT)
    const int spinDuration = 1100;
    Q_PROPERTY(int ghostFrameInterval MEMBER ghostFrameInterval CONSTANT)
    const int ghostFrameInterval = 3600;
    Q_PROPERTY(int ghostChangeDuration MEMBER ghostChangeDuration CONSTANT)
    const int ghostChangeDuration = 450;
    Q_PROPERTY(int ghostBobDuration MEMBER ghostBobDuration CONSTANT)
    const int ghostBobDuration = 1300;
    Q_PROPERTY(int pageTurnDuration MEMBER pageTurnDuration CONSTANT)
    const int pageTurnDuration = 900;

    // Type
    Q_PROPERTY(QString bodyFamily MEMBER bodyFamily CONSTANT)
    const QString bodyFamily = bodyFamilyName();
    Q_PROPERTY(QString headingFamily MEMBER headingFamily CONSTANT)
    const QString headingFamily = QStringLiteral("Space Grotesk");
    Q_PROPERTY(qreal baseSize MEMBER baseSize CONSTANT)
    const qreal baseSize = 14.5;
    Q_PROPERTY(qreal bodyLineHeight MEMBER bodyLineHeight CONSTANT)
    const qreal bodyLineHeight = 1.5;
    // The line height that controls use ("normal" for Inter)
    Q_PROPERTY(qreal controlLineHeight MEMBER controlLineHeight CONSTANT)
    const qreal controlLineHeight = 1.21;
    Q_PROPERTY(qreal controlTextSize MEMBER controlTextSize CONSTANT)
    const qreal controlTextSize = 13.33;
    // The type scale: the style sheet's sizes as steps of the base size, `emN` being N % of it
    // (em85 = 0.85 em = 12.3 px). Text sizes are cited by these names only.
    Q_PROPERTY(qreal em60 MEMBER em60 CONSTANT)
    const qreal em60 = baseSize * 0.6;
    Q_PROPERTY(qreal em65 MEMBER em65 CONSTANT)
    const qreal em65 = baseSize * 0.65;
    Q_PROPERTY(qreal em68 MEMBER em68 CONSTANT)
    const qreal em68 = baseSize * 0.68;
    Q_PROPERTY(qreal em70 MEMBER em70 CONSTANT)
    const qreal em70 = baseSize * 0.7;
    Q_PROPERTY(qreal em72 MEMBER em72 CONSTANT)
    const qreal em72 = baseSize * 0.72;
    Q_PROPERTY(qreal em74 MEMBER em74 CONSTANT)
    const qreal em74 = baseSize * 0.74;
    Q_PROPERTY(qreal em75 MEMBER em75 CONSTANT)
    const qreal em75 = baseSize * 0.75;
    Q_PROPERTY(qreal em76 MEMBER em76 CONSTANT)
    const qreal em76 = baseSize * 0.76;
    Q_PROPERTY(qreal em78 MEMBER em78 CONSTANT)
    const qreal em78 = baseSize * 0.78;
    Q_PROPERTY(qreal em80 MEMBER em80 CONSTANT)
    const qreal em80 = baseSize * 0.8;
    Q_PROPERTY(qreal em82 MEMBER em82 CONSTANT)
    const qreal em82 = baseSize * 0.82;
    Q_PROPERTY(qreal em85 MEMBER em85 CONSTANT)
    const qreal em85 = baseSize * 0.85;
    Q_PROPERTY(qreal em88 MEMBER em88 CONSTANT)
    const qreal em88 = baseSize * 0.88;
    Q_PROPERTY(qreal em90 MEMBER em90 CONSTANT)
    const qreal em90 = baseSize * 0.9;
    Q_PROPERTY(qreal em92 MEMBER em92 CONSTANT)
    const qreal em92 = baseSize * 0.92;
    // Stated as 13.5 px, which the glyphs round up to 14 (13.485 would give 13).
    Q_PROPERTY(qreal em93 MEMBER em93 CONSTANT)
    const qreal em93 = 13.5;
    Q_PROPERTY(qreal em95 MEMBER em95 CONSTANT)
    const qreal em95 = baseSize * 0.95;
    Q_PROPERTY(qreal em105 MEMBER em105 CONSTANT)
    const qreal em105 = baseSize * 1.05;
    Q_PROPERTY(qreal em110 MEMBER em110 CONSTANT)
    const qreal em110 = baseSize * 1.1;
    Q_PROPERTY(qreal em130 MEMBER em130 CONSTANT)
    const qreal em130 = baseSize * 1.3;
    Q_PROPERTY(qreal em140 MEMBER em140 CONSTANT)
    const qreal em140 = baseSize * 1.4;
    Q_PROPERTY(qreal em150 MEMBER em150 CONSTANT)
    const qreal em150 = baseSize * 1.5;
    // The mark of the field hint, a bubble of our own with no size in the style sheet.
    Q_PROPERTY(qreal hintMarkSize MEMBER hintMarkSize CONSTANT)
    const qreal hintMarkSize = 12.5;

    // Shared rules
    Q_PROPERTY(qreal disabledOpacity MEMBER disabledOpacity CONSTANT)
    const qreal disabledOpacity = 0.55;
    Q_PROPERTY(qreal sidebarDisabledOpacity MEMBER sidebarDisabledOpacity CONSTANT)
    const qreal sidebarDisabledOpacity = 0.45;
    // At this window width or less the sign-in decoration is not shown.
    Q_PROPERTY(qreal narrowWidth MEMBER narrowWidth CONSTANT)
    const qreal narrowWidth = 520.0;

    // The address of a stored document, e.g. asset("/assets/master-CDJwhBoJ.png").
    Q_INVOKABLE QString asset(const QString& key) const { return resourceOrigin + key; }
    Q_PROPERTY(QString resourceOrigin MEMBER resourceOrigin CONSTANT)
    const QString resourceOrigin = QStringLiteral("corvel://localhost");
    Q_PROPERTY(QString mascotKey MEMBER mascotKey CONSTANT)
    const QString mascotKey = QStringLiteral("/assets/master-CDJwhBoJ.png");
    Q_PROPERTY(QString mascot MEMBER mascot CONSTANT)
    const QString mascot = resourceOrigin + mascotKey;

    // A picture (a PNG under /assets/) to be decoded at `px` px wide: the smallest of the stored
    // variants made at build time that is at least that wide, else the picture itself. Pictures
    // come through the program's image provider, which decodes them as PNG at the size shown.
    Q_PROPERTY(QString pictureOrigin MEMBER pictureOrigin CONSTANT)
    const QString pictureOrigin = QStringLiteral("image://asset");
    Q_INVOKABLE QString picture(const QString& key, qreal px) const
    {
        return pictureOrigin + pictureVariant(key, px);
    }
    // The family of body text, for the program's default font as well.
    static QString bodyFamilyName() { return QStringLiteral("Inter"); }
    // The stored variant picture() names, without the origin: the narrowest at least `px` wide.
    static QString pictureVariant(const QString& key, qreal px);
    // The widths pictures are stored at besides their own, narrowest first.
    static QList<int> pictureWidths();
};

} // namespace velmora::ui
