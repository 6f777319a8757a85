// SPDX-License-Identifier: MIT
// The About box (its width rule, the centred Close button, the year, Enter and Escape) and the
// tips component's values.
#include "test_env.h"
#include "tgenaboutform.h"
#include "ttipoday.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

// The width a label takes for a text in the font of one of the form's labels.
int TextWidth(const QLabel* like, const QString& text) {
    // An unparented label with the same font measures the text through QLabel's own size hint, so
    // its margins count just as they do in the form's labels. Plain font metrics could differ by a
    // few pixels.
    QLabel probe;
    probe.setFont(like->font());
    probe.setText(text);
    probe.adjustSize();
    return probe.width();
}

// A solid, non-null icon. The tests that look at the form's Image need one, because an empty QIcon
// yields a null pixmap.
QIcon RedIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

} // namespace

class TestTGenAboutForm : public QObject {
    Q_OBJECT

private slots:
    // Each row stretches a different one of the three lines, and the last column tells width()
    // which formula has to win.
    void width_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subTitle");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("widest");
        QTest::newRow("title widest") << "Tolvane Tolvane Tolvane"
                                      << "FTP"
                                      << "P"
                                      << "title";
        QTest::newRow("long subtitle")
            << "T"
            << "FTP Server for Windows95, and for a great many other systems too"
            << "P"
            << "subtitle";
        QTest::newRow("long company") << "T"
                                      << "FTP"
                                      << "Pellmoor Software, Consolidated Holdings and Partners"
                                      << "company";
    }

    void width() {
        QFETCH(QString, title);
        QFETCH(QString, subTitle);
        QFETCH(QString, company);
        QFETCH(QString, widest);
        TGenAboutForm form;
        const QDate day(2031, 5, 6);
        // The date is passed in, so the company line measured below can use the same year, 2031.
        // With proportional digits another year might give another width.
        form.Prepare(title, subTitle, company, RedIcon(), day);

        const int titleW = TextWidth(form.TitleLabel, title);
        const int subW = TextWidth(form.SubTitleLabel, subTitle);
        const int companyW =
            TextWidth(form.CompanyLabel, TGenAboutForm::CompanyLine(company, 2031));
        // The title is charged 8 pixels more than the other two lines. A title 100 wide needs 48 +
        // 100 + 8 + 8 = 164 and gives a form of 180, while a subtitle of the same width needs 156
        // and gives 172.
        const int byTitle = 48 + titleW + 8 + 8;
        const int bySub = 48 + subW + 8;
        const int byCompany = 48 + companyW + 8;
        const int expected = (widest == "title"      ? byTitle
                              : widest == "subtitle" ? bySub
                                                     : byCompany) +
                             16;
        // Guards the test data: with an unusual desktop font another line could turn out widest,
        // and the expected width would then rest on the wrong formula.
        QVERIFY(expected - 16 >= std::max({byTitle, bySub, byCompany}));

        QCOMPARE(form.width(), expected);
        QCOMPARE(form.windowTitle(), "About " + title);
        // The lines follow one another however tall the desktop's font makes them.
        QCOMPARE(form.TitleLabel->pos(), QPoint(48, 8));
        // QRect::bottom() is the last row inside the label, so + 1 is the first row below it.
        QCOMPARE(form.SubTitleLabel->pos(), QPoint(48, form.TitleLabel->geometry().bottom() + 1));
        // The company label spans the whole client width from 0, unlike the two lines above that
        // start at 48, so its text is centred over the full box.
        QCOMPARE(form.CompanyLabel->geometry().left(), 0);
        QCOMPARE(form.CompanyLabel->width(), expected);
        QCOMPARE(form.CompanyLabel->y(), form.SubTitleLabel->geometry().bottom() + 1);
        const QRect close = form.CloseBtn->geometry();
        // Each half is cut to an integer by itself: a form of 180 with a button of 73 gives 90 -
        // 36 = 54, where halving the difference would give 53.
        QCOMPARE(close.left(), expected / 2 - close.width() / 2);
        QCOMPARE(close.top(), form.CompanyLabel->geometry().bottom() + 1 + 16);
        // Lower bounds only, since a larger desktop font may make the button grow.
        QVERIFY(close.width() >= 73 && close.height() >= 25);
        QCOMPARE(form.height(), close.bottom() + 1 + 8);
    }

    void closeButtonWithOddWidth() {
        // Find a title that gives an odd client width, so the two halves are cut separately.
        for (int n = 1; n < 40; ++n) {
            // A fresh form for each try, so no size from the previous title carries over.
            TGenAboutForm form;
            // The 0 to 2 narrow letters vary the step between titles; n = 4 gives "WWWWi" and n =
            // 5 gives "WWWWWii". With wide letters alone, a font with an even letter width might
            // never change the parity.
            form.Prepare(QString(n, QLatin1Char('W')) + QString(n % 3, QLatin1Char('i')), "S", "C",
                         QIcon(), QDate(2030, 1, 1));
            if (form.width() % 2 == 1) {
                QCOMPARE(form.CloseBtn->x(), form.width() / 2 - form.CloseBtn->width() / 2);
                return;
            }
        }
        // Running out of titles must fail, or the test would pass without having compared
        // anything.
        QFAIL("no title gave an odd width");
    }

    void yearOfTheClock() {
        TGenAboutForm form;
        // A fixed date well away from the running year shows that the year comes from the argument
        // and not from the system clock.
        form.Prepare("Tolvane", "FTP Server for Windows95", "Pellmoor Software", QIcon(),
                     QDate(2031, 12, 31));
        QVERIFY(form.CompanyLabel->text().contains("2031"));
        QVERIFY(form.CompanyLabel->text().contains("Pellmoor Software"));
        // The mask drops the vertical flags, which may be set as well.
        QCOMPARE(form.CompanyLabel->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }

    void looks() {
        TGenAboutForm form;
        form.Prepare("Tolvane", "FTP Server for Windows95", "Pellmoor Software", RedIcon(),
                     QDate(2030, 1, 1));
        QCOMPARE(form.objectName(), QString("GenAboutForm"));
        QCOMPARE(form.Image->geometry(), QRect(8, 8, 32, 32));
        // Scaling lets a 16 x 16 icon fill the 32 x 32 image area.
        QVERIFY(form.Image->hasScaledContents());
        QVERIFY(!form.Image->pixmap().isNull());
        // The desktop's font, the title twice its size.
        const QFont desktop = QApplication::font(form.TitleLabel);
        QCOMPARE(form.TitleLabel->font().family(), desktop.family());
        // pointSizeF() is -1 for a font sized in pixels, so this comparison relies on a desktop
        // font given in points.
        QCOMPARE(form.TitleLabel->font().pointSizeF(), desktop.pointSizeF() * 2);
        QVERIFY(form.TitleLabel->font().bold());
        QCOMPARE(form.SubTitleLabel->font().pointSizeF(), desktop.pointSizeF());
        QVERIFY(!form.CompanyLabel->font().bold());
        QCOMPARE(form.CloseBtn->text(), QString("Close"));
        QVERIFY(form.CloseBtn->isDefault());
        QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(form.windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(form.minimumSize(), form.maximumSize()); // fixed frame
    }

    void keyClosesWithOK_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }

    void keyClosesWithOK() {
        QFETCH(int, key);
        TGenAboutForm form;
        form.Prepare("Tolvane", "FTP Server for Windows95", "Pellmoor Software", QIcon(),
                     QDate::currentDate());
        // open() returns at once, while exec() would block here before the key could be sent.
        form.open();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy finished(&form, &QDialog::finished);
        QTest::keyClick(&form, Qt::Key(key));
        QTRY_COMPARE(finished.size(), 1);
        // A plain QDialog rejects on Escape, so the Escape row holds only if the form treats that
        // key differently.
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
        QVERIFY(!form.isVisible());
    }

    void showAbout() {
        // ShowAbout takes no icon argument, so the application's icon is set before the call for
        // hadIcon to be true. It stays set for the tests that run later.
        QApplication::setWindowIcon(RedIcon());
        QString caption;
        QString companyLine;
        bool hadIcon = false;
        QPointer<QWidget> shown;
        // Answers the modal box from the event loop it runs, as a user at the keyboard would.
        QTimer poll;
        poll.setInterval(0);
        connect(&poll, &QTimer::timeout, [&] {
            auto* form = qobject_cast<TGenAboutForm*>(QApplication::activeModalWidget());
            if (!form)
                return;
            // Stopped before the key is sent, so that a further timeout cannot send a second
            // Escape. The values are copied out here because the form is gone once the box has
            // closed.
            poll.stop();
            shown = form;
            caption = form->windowTitle();
            companyLine = form->CompanyLabel->text();
            hadIcon = !form->Image->pixmap().isNull();
            QTest::keyClick(form, Qt::Key_Escape);
        });
        // Has to start before ShowAbout, which does not return until the box is closed.
        poll.start();
        const int year = QDate::currentDate().year();
        ShowAbout("Tolvane", "FTP Server for Windows95", "Pellmoor Software");
        QCOMPARE(caption, QString("About Tolvane"));
        QCOMPARE(companyLine, TGenAboutForm::CompanyLine("Pellmoor Software", year));
        QVERIFY(hadIcon);
        QTRY_VERIFY(shown.isNull()); // released once the close was processed
    }

    void tipsComponent() {
        TTipODay tips;
        QCOMPARE(tips.AppName(), QString("My Program"));
        QCOMPARE(tips.AppRegPath(), QString("Software\\My Company\\My Program"));
        QVERIFY(tips.Tips().isEmpty());
        QStringList lines{"asdasd"};
        tips.SetTips(lines);
        lines << "changed";
        QCOMPARE(tips.Tips(), QStringList{"asdasd"}); // a copy
        // Reads through Qt's property system. An unknown property name would give an invalid
        // QVariant and thus an empty string.
        QCOMPARE(tips.property("AppName").toString(), QString("My Program"));
    }
};

TVN_COMPONENTS_TEST_MAIN(TestTGenAboutForm)
#include "test_tgenaboutform.moc"
