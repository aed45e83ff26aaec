// The brand controls as they are drawn: every control's boundary and state stand at 3 : 1 or
// more against what lies behind them, and their text at 4.5 : 1 or more, in both appearances
// and on both backgrounds controls sit on (`canvas` and `panel`). Measured from the pixels of
// the real QML rendered offscreen. A disabled button is plainly fainter than every enabled
// style beside it.
#include "KelvoApps/Interface/Appearance.h"
#include "QmlHarness.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using KelvoApps::Appearance;

/// The relative luminance of an sRGB colour (WCAG 2).
double luminance(const QColor& colour) {
    // The WCAG step from an sRGB channel to linear light. For example, 0.5 gives ((0.5 + 0.055) /
    // 1.055)^2.4 ≈ 0.214, and values at or below 0.03928 are simply divided by 12.92.
    const auto linear = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // Weights the linear channels by the eye's sensitivity: pure white gives 1 and black gives 0.
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor& one, const QColor& other) {
    const double a = luminance(one);
    const double b = luminance(other);
    // Always at least 1, whichever colour comes first. White against black gives (1 + 0.05) / (0 +
    // 0.05) = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The background rectangle takes Brand.panel or Brand.canvas from onPanel. The column starts at x
// 24, y 24, so the top-left corner shows only the background.
const QByteArray scene = R"(
    import QtQuick
    import KelvoApps
    BrandWindow {
        id: scene
        property bool onPanel: false
        width: 620
        height: 500
        Rectangle {
            anchors.fill: parent
            color: scene.onPanel ? Brand.panel : Brand.canvas
            Column {
                x: 24
                y: 24
                spacing: 14
                BrandSwitch { objectName: "switchOff"; text: "Automatically update my apps"; width: 320 }
                BrandSwitch { objectName: "switchOn"; text: "Automatically update my apps"; width: 320; checked: true }
                BrandCheckBox { objectName: "checkOff"; text: "Open Kelvo Hub at login" }
                BrandCheckBox { objectName: "checkOn"; text: "Open Kelvo Hub at login"; checked: true }
                Row {
                    spacing: 12
                    BorderedButton { objectName: "bordered"; text: "Check for Kelvo Hub Updates" }
                    BorderedButton { objectName: "borderedOff"; text: "Open"; enabled: false }
                }
                Row {
                    spacing: 12
                    ProminentButton { objectName: "prominent"; text: "Install"; minimumWidth: 84 }
                    ProminentButton { objectName: "prominentOff"; text: "Install"; minimumWidth: 84; enabled: false }
                    BrandButton { objectName: "borderless"; borderless: true; text: "Check for Updates" }
                    BrandButton { objectName: "borderlessOff"; borderless: true; text: "Check for Updates"; enabled: false }
                }
                SegmentedPicker {
                    objectName: "picker"
                    width: 254
                    segments: [{ title: "All", name: "All", objectName: "chosen" },
                               { title: "Mac", name: "Mac", objectName: "unchosen" }]
                    currentIndex: 0
                }
                SearchField { objectName: "search"; placeholder: "Search your apps" }
                BrandComboBox { objectName: "combo"; model: [{ text: "Every 6 hours" }]; textRole: "text" }
                BorderedButton { objectName: "focused"; text: "Reset Filters" }
            }
        }
    })";

// One rendering condition: the scheme that is forced, and which of the two brand backgrounds lies
// behind the controls.
struct Backdrop {
    Appearance::Scheme scheme;
    bool onPanel;
};

// Gives "light canvas", "light panel", "dark canvas" or "dark panel". The instance names rely on
// there being exactly one space.
std::string describe(const Backdrop& backdrop) {
    return std::string(backdrop.scheme == Appearance::Scheme::dark ? "dark" : "light") +
           (backdrop.onPanel ? " panel" : " canvas");
}

class BrandControls : public ::testing::TestWithParam<Backdrop> {
protected:
    void SetUp() override {
        // Uses the software renderer so grabWindow reads rasterised pixels. The API has to be
        // chosen before a window is created, which is why it is set here ahead of harness.create.
        if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // The scheme is forced before the scene is built, and TearDown releases it.
        Appearance::shared().force(GetParam().scheme);
        window = qobject_cast<QQuickWindow*>(harness.create(scene, {{"onPanel", GetParam().onPanel}}));
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QQuickItem* focused = item("focused");
        ASSERT_TRUE(focused);
        // The spy is attached before focus moves, so the frame that follows the focus change
        // cannot be missed.
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        focused->forceActiveFocus(Qt::TabFocusReason);
        // The frame that draws the focus ring.
        ASSERT_TRUE(swapped.wait());
        // Every test reads this one image, taken after the focus ring was drawn.
        image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
    }
    void TearDown() override { Appearance::shared().force(std::nullopt); }

    QQuickItem* item(const QString& name) { return InterfaceTest::findItem(window->contentItem(), name); }
    /// The item's rectangle in window pixels.
    QRect frame(QQuickItem* item) {
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const qreal ratio = image.devicePixelRatio();
        return QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect();
    }
    // When part is given, it names a property that holds a child item, such as "indicator" or
    // "contentItem". A missing item records a failure and gives an empty rect.
    QRect frame(const QString& name, const char* part = nullptr) {
        QQuickItem* found = item(name);
        if (found && part)
            found = found->property(part).value<QQuickItem*>();
        EXPECT_TRUE(found) << name.toStdString();
        return found ? frame(found) : QRect();
    }
    QColor pixel(QPoint at) { return image.pixelColor(at); }
    /// The strongest contrast against `against` among the pixels of `area`.
    double strongest(const QRect& area, const QColor& against) {
        double best = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, contrast(image.pixelColor(x, y), against));
        return best;
    }
    /// What lies behind the controls: a pixel beside the column.
    QColor backdrop() { return pixel({8, 8}); }
    /// The strongest contrast of the left edge of `box` (a few pixels into it, on its middle
    /// line) against what lies behind it.
    double leftEdge(const QRect& box) {
        // Samples 4 px across and 3 px down around the middle row. A box at left 30 with centre y
        // 50 covers x 30–33 and y 49–51.
        return strongest(QRect(box.left(), box.center().y() - 1, 4, 3), backdrop());
    }

    // Prints every measurement, passing or not, so the values show up in the log.
    void expectAtLeast(double measured, double wanted, const char* what) {
        std::printf("[ contrast ] %-13s %-34s %5.2f : 1\n", describe(GetParam()).c_str(), what, measured);
        EXPECT_GE(measured, wanted) << describe(GetParam()) << ": " << what;
    }

    void expectAtMost(double measured, double wanted, const char* what) {
        std::printf("[ contrast ] %-13s %-34s %5.2f : 1\n", describe(GetParam()).c_str(), what, measured);
        EXPECT_LE(measured, wanted) << describe(GetParam()) << ": " << what;
    }

    InterfaceTest::QmlHarness harness;
    QQuickWindow* window = nullptr;
    QImage image;
};

TEST_P(BrandControls, BoundariesStandAtThreeToOneAgainstTheirBackground) {
    expectAtLeast(leftEdge(frame("switchOff", "indicator")), 3, "switch off: track outline");
    expectAtLeast(leftEdge(frame("checkOff", "indicator")), 3, "check box off: box outline");
    expectAtLeast(leftEdge(frame("bordered")), 3, "bordered button: outline");
    expectAtLeast(leftEdge(frame("picker")), 3, "segmented picker: outline");
    expectAtLeast(leftEdge(frame("search")), 3, "search field: outline");
    expectAtLeast(leftEdge(frame("combo")), 3, "pop-up picker: outline");
    const QRect prominent = frame("prominent");
    // A pixel 4 px inside the prominent button's left edge stands for its fill.
    expectAtLeast(contrast(pixel({prominent.left() + 4, prominent.center().y()}), backdrop()), 3,
                  "prominent button: fill");
}

TEST_P(BrandControls, StatesStandAtThreeToOne) {
    const QRect off = frame("switchOff", "indicator");
    const QRect on = frame("switchOn", "indicator");
    // The knob sits at the left when off and at the right when on, 3 px inside the track.
    const QColor offKnob = pixel({off.left() + 10, off.center().y()});
    const QColor onKnob = pixel({on.right() - 10, on.center().y()});
    // A pixel 6 px from the left of the on track, clear of the knob on the right.
    const QColor onTrack = pixel({on.left() + 6, on.center().y()});
    expectAtLeast(contrast(offKnob, backdrop()), 3, "switch off: knob");
    expectAtLeast(contrast(onTrack, backdrop()), 3, "switch on: track");
    expectAtLeast(contrast(onKnob, onTrack), 3, "switch on: knob on track");
    const QRect checked = frame("checkOn", "indicator");
    // A pixel 3 px inside the top-left of the checked box stands for its fill.
    expectAtLeast(contrast(pixel(checked.topLeft() + QPoint(3, 3)), backdrop()), 3, "check box on: fill");
    const QRect chosen = frame("chosen");
    const QRect unchosen = frame("unchosen");
    // Compares the two segments' fills with each other, not with the backdrop.
    expectAtLeast(contrast(pixel({chosen.left() + 4, chosen.center().y()}),
                           pixel({unchosen.left() + 4, unchosen.center().y()})),
                  3, "segment chosen vs not");
    // Moves the left edge 5 px out. The 4 × 1 sample then spans x left−5 to left−2, all outside
    // the button, where only the ring can raise the contrast.
    const QRect ring = frame("focused").adjusted(-5, 0, 0, 0);
    expectAtLeast(strongest(QRect(ring.left(), ring.center().y(), 4, 1), backdrop()), 3, "focus ring");
}

TEST_P(BrandControls, TextStandsAtFourAndAHalfToOne) {
    // A label's strongest pixel in its contentItem, measured against the control's fill 4 px
    // inside its left edge.
    const auto label = [&](const QString& name) {
        const QRect box = frame(name);
        const QColor fill = pixel({box.left() + 4, box.center().y()});
        return strongest(frame(name, "contentItem"), fill);
    };
    expectAtLeast(label("bordered"), 4.5, "bordered button: label");
    expectAtLeast(label("prominent"), 4.5, "prominent button: label");
    expectAtLeast(label("combo"), 4.5, "pop-up picker: title");
    // The sample drops the right 50 px of the switch's contentItem.
    expectAtLeast(strongest(frame("switchOn", "contentItem").adjusted(0, 0, -50, 0), backdrop()), 4.5,
                  "switch: label");
    // The sample skips the first 24 px of the check box's contentItem.
    expectAtLeast(strongest(frame("checkOff", "contentItem").adjusted(24, 0, 0, 0), backdrop()), 4.5,
                  "check box: label");
    const QRect unchosen = frame("unchosen");
    // Insets 10 px on each side and 2 px at top and bottom, and measures against the segment's own
    // fill.
    expectAtLeast(strongest(unchosen.adjusted(10, 2, -10, -2), pixel({unchosen.left() + 4, unchosen.center().y()})),
                  4.5, "segment: title");
    const QRect chosen = frame("chosen");
    expectAtLeast(strongest(chosen.adjusted(10, 2, -10, -2), pixel({chosen.left() + 4, chosen.center().y()})),
                  4.5, "chosen segment: title");
    const QRect search = frame("search");
    // The placeholder is measured against the field's fill, with 30 px skipped at the left.
    expectAtLeast(strongest(search.adjusted(30, 4, -10, -4), pixel({search.left() + 4, search.center().y()})),
                  4.5, "search field: placeholder");
}

TEST_P(BrandControls, DisabledButtonsArePlainlyWeakerThanEveryEnabledStyle) {
    // A label's strongest contrast against the fill it sits on (a pixel inside the left edge).
    const auto label = [&](const QString& name) {
        const QRect box = frame(name);
        return strongest(frame(name, "contentItem"), pixel({box.left() + 4, box.center().y()}));
    };
    // The faintest of the three enabled labels. If that is 6.0, each disabled label must come out
    // at 3.0 or less.
    const double weakestEnabled = std::min({label("bordered"), label("prominent"), label("borderless")});
    // Plainly fainter: at most half the contrast of the faintest enabled label.
    for (const char* name : {"borderedOff", "prominentOff", "borderlessOff"})
        expectAtMost(label(name), weakestEnabled / 2, (std::string(name) + ": label").c_str());
    const QRect borderless = frame("borderlessOff");
    // A ratio of at most 1.02 means the disabled borderless button has no fill that stands out
    // from the background.
    expectAtMost(contrast(pixel({borderless.left() + 4, borderless.center().y()}), backdrop()), 1.02,
                 "borderlessOff: fill");
}

INSTANTIATE_TEST_SUITE_P(
    LightAndDark, BrandControls,
    ::testing::Values(Backdrop{Appearance::Scheme::light, false}, Backdrop{Appearance::Scheme::light, true},
                      Backdrop{Appearance::Scheme::dark, false}, Backdrop{Appearance::Scheme::dark, true}),
    [](const ::testing::TestParamInfo<Backdrop>& info) {
        std::string name = describe(info.param);
        // Turns "light canvas" into "light_canvas", since gtest parameter names may not contain
        // spaces.
        name[name.find(' ')] = '_';
        return name;
    });

} // namespace
