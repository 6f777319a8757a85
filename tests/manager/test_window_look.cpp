// SPDX-License-Identifier: MIT
// The window on any screen and theme, run at a scale factor of 2: it fits a 1920x1080 screen at
// 200 %, its Settings page scrolls, a stored place is pulled onto the screen, and its status and
// About box read in light and dark palettes.
#include "tgenaboutform.h"
#include "window_fixture.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyleFactory>
#include <memory>

namespace {

double Luminance(QRgb pixel) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) +
           0.0722 * channel(qBlue(pixel));
}

// The contrast ratio of colours a and b, as accessibility guidelines measure it (1 to 21).
double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The best contrast between the text of a label as drawn on its parent and that background.
double DrawnContrast(QLabel* label, QRgb background) {
    const QImage image = label->parentWidget()->grab(label->geometry()).toImage();
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = qMax(best, Contrast(image.pixel(x, y), background));
    return best;
}

// Fusion's own palette, and the dark one that desktops and users commonly give it.
QPalette FusionPalette(bool dark) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    QPalette p = fusion->standardPalette();
    if (!dark)
        return p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    for (auto [role, colour] : {std::pair{QPalette::Window, window},
                                {QPalette::Button, window},
                                {QPalette::Base, base},
                                {QPalette::AlternateBase, window},
                                {QPalette::WindowText, text},
                                {QPalette::Text, text},
                                {QPalette::ButtonText, text},
                                {QPalette::Light, QColor(80, 80, 80)},
                                {QPalette::Midlight, QColor(66, 66, 66)},
                                {QPalette::Mid, QColor(40, 40, 40)},
                                {QPalette::Dark, QColor(30, 30, 30)},
                                {QPalette::Shadow, QColor(20, 20, 20)}})
        p.setColor(role, colour);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    return p;
}

} // namespace

class TestWindowLook : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("2")); }
    void init() { SetUp(); }
    void cleanup() {
        TearDown();
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    // A 1920x1080 screen at 200 % is 960x540 logical pixels, less its panels.
    void theWindowFitsAScaledScreen() {
        TMainForm& form = Start();
        const QSize frame = form.frameGeometry().size() - form.size();
        const QSize smallest = form.minimumSizeHint().expandedTo(form.minimumSize()) + frame;
        QVERIFY2(smallest.width() <= 900 && smallest.height() <= 480,
                 qPrintable(QStringLiteral("%1x%2").arg(smallest.width()).arg(smallest.height())));
        form.resize(smallest);
        QVERIFY(Child<QPushButton>(form, "ListenBtn")->isVisible());
        QVERIFY(Child<QScrollArea>(form, "SettingsScroll")->widgetResizable());
        QVERIFY(Child<QScrollArea>(form, "SettingsScroll")
                    ->isAncestorOf(Child<QWidget>(form, "EncryptionGroup")));
    }

    // A place stored on a larger screen, or on one that is gone, is pulled onto this one.
    void aStoredPlaceIsPulledOntoTheScreen() {
        {
            TMainForm& form = Start();
            form.setGeometry(5000, 4000, 3000, 2000);
            form.close();
            EndProgram(&form);
        }
        TMainForm& form = Start();
        const QRect available = form.screen()->availableGeometry();
        const QRect frame = form.frameGeometry();
        QVERIFY2(available.contains(frame.topLeft()), qPrintable(QString::number(frame.x())));
        // The frame's own margins are the window manager's, known only once it is shown.
        QVERIFY(form.width() <= qMax(available.width(), form.minimumSizeHint().width()));
        QVERIFY(form.height() <= qMax(available.height(), form.minimumSizeHint().height()));
    }

    // The status word and the About box in palette colours: readable in light and dark themes,
    // including when the theme changes while the window is open.
    void theStatusAndAboutReadInEveryPalette_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("changedWhileOpen");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("dark, chosen while open") << true << true;
    }
    void theStatusAndAboutReadInEveryPalette() {
        QFETCH(bool, dark);
        QFETCH(bool, changedWhileOpen);
        QApplication::setStyle("Fusion");
        if (!changedWhileOpen)
            QApplication::setPalette(FusionPalette(dark));
        const QString profile = WriteFile("site.ftp", LoopbackProfile(Folder("site")));
        TMainForm& form = Start({profile});
        if (changedWhileOpen)
            QApplication::setPalette(FusionPalette(dark));
        auto* status = Child<QLabel>(form, "StatusLabel");
        const QRgb panel = status->parentWidget()->palette().color(QPalette::Button).rgb();
        QCOMPARE(status->text(), QStringLiteral("Not Listening"));
        QVERIFY2(DrawnContrast(status, panel) >= 4.5,
                 qPrintable(QString::number(DrawnContrast(status, panel))));
        Child<QPushButton>(form, "ListenBtn")->click();
        QVERIFY(form.IsListening());
        QCOMPARE(form.StatusColor(), form.palette().color(QPalette::WindowText));
        QVERIFY(DrawnContrast(status, panel) >= 4.5);

        TGenAboutForm about;
        about.Prepare("Tolvane", "FTP server for the Linux desktop", "Pellmoor Software", QIcon(),
                      QDate(2030, 1, 1));
        const QRgb window = about.palette().color(QPalette::Window).rgb();
        for (QLabel* label : {about.TitleLabel, about.SubTitleLabel, about.CompanyLabel})
            QVERIFY2(DrawnContrast(label, window) >= 4.5, qPrintable(label->objectName()));
    }
};

TVN_COMPONENTS_TEST_MAIN(TestWindowLook)
#include "test_window_look.moc"
