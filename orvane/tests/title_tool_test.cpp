/*
 * Drives TfrmMain through LauncherTest for the title and album items. Item 1 copies the album list
 * from the settings file orh10.ini into the album keys of the registry file machine.reg, starts
 * the organiser, and writes the registry's albums back into the settings, in number order, once
 * the organiser ends. Item 6 leaves only album 0, the title album. Items 4 and 5 prepare
 * TitleBase.bmp for the paint program, then ask whether to keep the result and save it as a
 * FRAMEnnn JPEG with a 100-pixel-wide thumbnail. Started programs, message boxes and open-dialog
 * requests land in the fixture's lists, and nextAnswer_ and openAnswers_ answer the questions. The
 * ShellStarter tests check that a document opens with its application.
 */
#include <sys/stat.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "LauncherFixture.h"
#include "imaging/BitmapFile.h"
#include "imaging/JpegCodec.h"
#include "orvane/title/CPNReg.h"
#include "orvane/ui/TfrmOWM.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/tests/ReplaceCounter.h"

using namespace orvane_test;
using orvane::CPNReg;
using orvane::TfrmMain;

namespace {

// Adds helpers for reading and writing the registry and settings files kept in dir_, and a
// timer-driven way to answer the question form.
class TitleToolTest : public LauncherTest {
protected:
    std::string Reg() const { return (dir_ / "machine.reg").string(); }

    // A fatal ASSERT inside this void helper returns only from the helper, so callers keep running
    // after a failed write.
    void PutAlbum(int n, const std::string& d, const std::string& f, const std::string& t)
    {
        platform::Registry reg(Reg());
        ASSERT_TRUE(reg.SetString(CPNReg::KeyOf(n), "Cover Dir", d));
        ASSERT_TRUE(reg.SetString(CPNReg::KeyOf(n), "Cover File Name", f));
        ASSERT_TRUE(reg.SetString(CPNReg::KeyOf(n), "Cover Title", t));
    }

    // Album keys are looked for only from 0 to 99, so keys above 99 are never reported.
    std::vector<int> AlbumKeys() const
    {
        platform::Registry reg(Reg());
        std::vector<int> keys;
        for (int n = 0; n < 100; ++n)
            if (reg.KeyExists(CPNReg::KeyOf(n)))
                keys.push_back(n);
        return keys;
    }

    // "<missing>" separates an absent key from one whose value is empty.
    std::string IniValue(const std::string& section, const std::string& key) const
    {
        platform::IniFile ini((dir_ / "orh10.ini").string());
        std::string v;
        return ini.ReadString(section, key, v) ? v : std::string("<missing>");
    }

    // A picture file: a gradient with a red block in the top-left corner.
    void Picture(const fs::path& path, int w, int h, bool jpeg)
    {
        imaging::Rgb32Image img;
        img.width = w;
        img.height = h;
        img.pixels.resize(size_t(w) * size_t(h));
        // The top-left quarter is pure red and the rest a gradient. For example, an 800×600
        // picture gets a 200×150 red block.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.Row(y)[x] = (x < w / 4 && y < h / 4)
                                    ? imaging::PackRgb(255, 0, 0)
                                    : imaging::PackRgb(uint8_t(x * 255 / w), 90, uint8_t(y * 255 / h));
        const imaging::PictureBlock block = imaging::BlockFromRgb32(img);
        // JPEG files are written at quality 90, and bitmaps through the bitmap writer.
        if (jpeg)
            ASSERT_TRUE(imaging::EncodeJpegFile(block, path.string(), 90));
        else
            ASSERT_TRUE(imaging::SaveBitmapFile(path.string(), block));
    }

    // An empty QSize on a read failure makes a size comparison fail visibly instead of throwing.
    static QSize JpegSize(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int32_t w = 0, h = 0;
        if (!imaging::ReadJpegSize(b.data(), b.size(), w, h))
            return {};
        return {w, h};
    }

    // The default layout is returned when loading fails, so checked fields then differ from the
    // expected values.
    static imaging::BitmapLayout BmpLayout(const fs::path& path)
    {
        imaging::PictureBlock block;
        imaging::BitmapLayout layout;
        if (imaging::LoadBitmapFile(path.string(), block))
            block.Layout(layout);
        return layout;
    }

    // Presses a button of the question form once it is shown: a click, or
    // with keys, Tab to the button and Return.
    void AnswerOwmWith(TfrmMain& frm, int button, bool keys = false)
    {
        // The question form appears only later, during the launch, so a timer owned by frm polls
        // every 20 ms until the form is visible. The lambda holds frm by reference, so the form
        // must outlive the timer, which its parenting gives.
        QTimer* timer = new QTimer(&frm);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [&frm, button, keys, timer] {
            orvane::TfrmOWM* owm = frm.frmOWM();
            if (!owm->isVisible())
                return;
            QPushButton* target = button == 1 ? owm->BitBtn1 : button == 2 ? owm->BitBtn2 : owm->BitBtn3;
            // On the key path each tick first makes the form active and waits for BitBtn1 to hold
            // focus. Then it tabs button − 1 times, for example twice for button 3, and returns if
            // the target still lacks focus.
            if (keys) {
                QApplication::setActiveWindow(owm);
                if (QApplication::focusWidget() != owm->BitBtn1)
                    return;  // not focused yet: the next tick
                for (int i = 1; i < button; ++i)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                if (QApplication::focusWidget() != target)
                    return;
            }
            // The timer is stopped and queued for deletion before the press, so no later tick
            // presses a second time.
            timer->stop();
            timer->deleteLater();
            if (keys)
                QTest::keyClick(target, Qt::Key_Return);
            else
                target->click();
        });
        timer->start();
    }

    // The title folder lies in the Gallo program folder under dir_.
    fs::path Title() const { return dir_ / "Gallo" / "TITLE"; }
};

TEST_F(TitleToolTest, Item1RestoresTheAlbumListAndSavesItAfterTheOrganiserEnds)
{
    // The settings list albums 3 and 7, while the registry holds 0 and 12, so the restore must
    // remove registry albums that the list does not name.
    Ini("[Gallo]\nAlbum=2\nNumber0=3\nDir0=Dogs\nFileName0=dog1\nTitle0=Pets\n"
        "Number1=7\nDir1=Trips\nFileName1=sea\nTitle1=Holidays\n");
    PutAlbum(0, "Title", "default", "TitleScreen");
    PutAlbum(12, "old", "old", "old");
    TfrmMain& frm = Make();
    frm.LaunchItem(1);
    ASSERT_EQ(frm.runningItem(), 1);
    // Only the listed albums remain: 0 and 12 were removed and 3 and 7 were written from the
    // settings.
    EXPECT_EQ(AlbumKeys(), (std::vector<int>{3, 7}));
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartedPrograms()[0].name, "Gallo.exe");
    EXPECT_EQ(fs::canonical(StartedPrograms()[0].folder), fs::canonical(dir_ / "Gallo"));

    // The user makes album 0 in the organiser, with an empty cover file name.
    PutAlbum(0, "New", "", "Fresh");
    // The album list is written back when the organiser ends. Three albums now exist, saved in
    // number order 0, 3 and 7, with album 0's empty file name kept.
    ASSERT_TRUE(StopLastAndWaitForEnd());
    EXPECT_EQ(IniValue("Gallo", "Album"), "3");
    EXPECT_EQ(IniValue("Gallo", "Number0"), "0");
    EXPECT_EQ(IniValue("Gallo", "Dir0"), "New");
    EXPECT_EQ(IniValue("Gallo", "Title0"), "Fresh");
    EXPECT_EQ(IniValue("Gallo", "Number1"), "3");
    EXPECT_EQ(IniValue("Gallo", "Dir1"), "Dogs");
    EXPECT_EQ(IniValue("Gallo", "FileName1"), "dog1");
    EXPECT_EQ(IniValue("Gallo", "Number2"), "7");
    EXPECT_EQ(IniValue("Gallo", "Title2"), "Holidays");

    // The saved list, with its empty value, comes back on the next start.
    frm.LaunchItem(1);
    ASSERT_EQ(frm.runningItem(), 1);
    // The saved list restores all three albums, so an album with an empty file name survives a
    // save and a restore.
    EXPECT_EQ(AlbumKeys(), (std::vector<int>{0, 3, 7}));
    ASSERT_TRUE(WaitForStarts(2));
    ASSERT_TRUE(StopLastAndWaitForEnd());
}

TEST_F(TitleToolTest, AHundredAlbumsAreRestoredAndSavedWithAFewRewritesOfEachFile)
{
    // The user's list: 100 albums, numbered backwards, some texts empty.
    std::vector<orvane::tagXX> list;
    // The file opens with a comment and another section, which the byte-for-byte comparison later
    // requires to be kept.
    std::string ini = "; mine\n[Exefile]\nPrgName2=x.exe\n\n[Gallo]\nAlbum=100\n";
    for (int i = 0; i < 100; ++i) {
        orvane::tagXX a;
        // Album numbers run backwards, 99 down to 0, so the saved settings must be reordered by
        // number. Every seventh folder and every fifth title is empty, and the titles carry
        // quotes.
        a.albumNumber = static_cast<uint8_t>(99 - i);
        a.coverDir = i % 7 == 0 ? "" : "Folder " + std::to_string(i);
        a.coverFileName = "IMG" + std::to_string(1000 + i) + ".JPG";
        a.coverTitle = i % 5 == 0 ? "" : "Album \"" + std::to_string(i) + "\"";
        const std::string n = std::to_string(i);
        ini += "Number" + n + "=" + std::to_string(a.albumNumber) + "\nDir" + n + "=" + a.coverDir + "\nFileName" + n +
               "=" + a.coverFileName + "\nTitle" + n + "=" + a.coverTitle + "\n";
        list.push_back(a);
    }
    Ini(ini);
    PutAlbum(0, "Title", "default", "TitleScreen");
    PutAlbum(42, "old", "old", "old");

    // What the same writes one at a time leave, in files of their own.
    const std::string oneReg = (dir_ / "one.reg").string();
    // one.reg is the expected result: the same starting file with keys 0 to 99 deleted and each
    // value then written one at a time.
    fs::copy_file(Reg(), oneReg);
    {
        platform::Registry reg(oneReg);
        for (int n = 0; n < 100; ++n)
            ASSERT_TRUE(reg.DeleteKey(CPNReg::KeyOf(n)));
        for (const orvane::tagXX& a : list) {
            const auto text = [](const std::string& t) {
                return platform::RegValue{platform::REG_SZ, {t.begin(), t.end()}};
            };
            ASSERT_TRUE(reg.SetValue(CPNReg::KeyOf(a.albumNumber), "Cover Dir", text(a.coverDir)));
            ASSERT_TRUE(reg.SetValue(CPNReg::KeyOf(a.albumNumber), "Cover File Name", text(a.coverFileName)));
            ASSERT_TRUE(reg.SetValue(CPNReg::KeyOf(a.albumNumber), "Cover Title", text(a.coverTitle)));
        }
    }

    TfrmMain& frm = Make();
    {
        platform_test::ReplaceCounter rewrites(dir_.string(), "machine.reg");
        ASSERT_TRUE(rewrites.ok());
        // Restoring 100 albums must rewrite machine.reg at least once and at most three times, not
        // once for each value.
        frm.LaunchItem(1);
        ASSERT_EQ(frm.runningItem(), 1);
        const int count = rewrites.Count();
        EXPECT_GE(count, 1);
        EXPECT_LE(count, 3) << "rewrites of the registry";
    }
    // The batched restore must leave the same bytes as the one-at-a-time writes.
    EXPECT_EQ(Read(Reg()), Read(oneReg));
    ASSERT_EQ(AlbumKeys().size(), 100u);
    ASSERT_TRUE(WaitForStarts(1));

    // The organiser gives album 10 a new title; the list comes back in number order.
    PutAlbum(10, "Folder 89", "IMG1089.JPG", "Renamed");
    const std::string oneIni = (dir_ / "one.ini").string();
    fs::copy_file(dir_ / "orh10.ini", oneIni);
    {
        // The expected settings write entry i from list[99 − i], whose album number is i, so
        // entries follow number order and entry 10 carries "Renamed".
        talvix::CProfile single = talvix::CProfile::AtPath(oneIni, dir_.string());
        ASSERT_TRUE(single.WriteInt("Gallo", "Album", 100));
        for (int i = 0; i < 100; ++i) {
            const orvane::tagXX& a = list[size_t(99 - i)];
            const std::string n = std::to_string(i);
            ASSERT_TRUE(single.WriteInt("Gallo", "Number" + n, i));
            ASSERT_TRUE(single.WriteString("Gallo", "Dir" + n, a.coverDir));
            ASSERT_TRUE(single.WriteString("Gallo", "FileName" + n, a.coverFileName));
            ASSERT_TRUE(single.WriteString("Gallo", "Title" + n, i == 10 ? "Renamed" : a.coverTitle));
        }
    }
    {
        platform_test::ReplaceCounter rewrites(dir_.string(), "orh10.ini");
        ASSERT_TRUE(rewrites.ok());
        // Saving 100 albums when the organiser ends may rewrite orh10.ini only once or twice.
        ASSERT_TRUE(StopLastAndWaitForEnd());
        const int count = rewrites.Count();
        EXPECT_GE(count, 1);
        EXPECT_LE(count, 2) << "rewrites of the settings";
    }
    // Byte equality also checks that the comment line and the Exefile section outlived the save.
    EXPECT_EQ(Read(dir_ / "orh10.ini"), Read(oneIni));
    EXPECT_EQ(IniValue("Gallo", "Title10"), "Renamed");
    // After sorting, entry 99 holds the album numbered 99.
    EXPECT_EQ(IniValue("Gallo", "Number99"), "99");
}

TEST_F(TitleToolTest, EmptyAlbumTextsReadBackFromTheUsersFileAndFromTheShippedOne)
{
    const std::string list = "[Gallo]\nAlbum=1\nNumber0=4\nDir0=\nFileName0=cover\nTitle0=\n";
    // The program folder cannot take the user's settings: they live in a
    // folder of their own, and the copy shipped with the program is read
    // until the first change.
    const fs::path own = dir_ / "state" / "orh10.ini";
    // The same list with empty Dir0 and Title0 is read once from the shipped file alone and once
    // from the user's own file, and both must give empty strings rather than a failure.
    for (const bool shippedOnly : {true, false}) {
        fs::remove_all(dir_ / "state");
        fs::remove(dir_ / "orh10.ini");
        if (shippedOnly) {
            Ini(list);
        } else {
            fs::create_directories(own.parent_path());
            std::ofstream(own) << list;
        }
        orvane::OrvaneSetup setup{dir_.string(), dir_.string(),
                                  talvix::CProfile::AtPath(own.string(), dir_.string(), (dir_ / "orh10.ini").string()),
                                  Reg()};
        // The form is built directly with this setup, whose profile reads the user's file and
        // falls back to the shipped one.
        TfrmMain frm(std::move(setup));
        ASSERT_TRUE(frm.ReadAlbumsFromIni()) << shippedOnly;
        ASSERT_EQ(frm.albumRegistry().albumCount(), 1) << shippedOnly;
        const orvane::tagXX& album = frm.albumRegistry().albums()[0];
        EXPECT_EQ(album.albumNumber, 4) << shippedOnly;
        EXPECT_EQ(album.coverDir, "") << shippedOnly;
        EXPECT_EQ(album.coverFileName, "cover") << shippedOnly;
        EXPECT_EQ(album.coverTitle, "") << shippedOnly;
    }
}

TEST_F(TitleToolTest, ABrokenAlbumListStartsTheOrganiserWithNoAlbums)
{
    // Each text breaks the list differently: a missing Dir1, a count that is not a number, a
    // number that is not a number, an album number of 150, and a negative count.
    const char* broken[] = {
        "[Gallo]\nAlbum=2\nNumber0=3\nDir0=a\nFileName0=b\nTitle0=c\nNumber1=7\nFileName1=b\nTitle1=c\n",
        "[Gallo]\nAlbum=two\n",
        "[Gallo]\nAlbum=1\nNumber0=x\nDir0=a\nFileName0=b\nTitle0=c\n",
        "[Gallo]\nAlbum=1\nNumber0=150\nDir0=a\nFileName0=b\nTitle0=c\n",
        "[Gallo]\nAlbum=-4\n",
    };
    for (const char* text : broken) {
        Ini(text);
        // Album 5 is written each round so the test can see that item 1 clears the registry's
        // albums even when the list cannot be read.
        PutAlbum(5, "d", "f", "t");
        TfrmMain& frm = Make();
        EXPECT_FALSE(frm.ReadAlbumsFromIni()) << text;
        frm.LaunchItem(1);
        ASSERT_EQ(frm.runningItem(), 1) << text;
        EXPECT_TRUE(AlbumKeys().empty()) << text;
        ASSERT_TRUE(WaitForStarts(1));
        ASSERT_TRUE(StopLastAndWaitForEnd());
        // No albums after the run: the settings keep what they had.
        EXPECT_NE(IniValue("Gallo", "Album"), "0") << text;
        // The form and the start log are reset so the next round's Make and WaitForStarts(1) begin
        // fresh.
        frm_.reset();
        fs::remove(log_);
    }
}

TEST_F(TitleToolTest, Item6LeavesOnlyTheTitleAlbumAndStartsTheOrganiser)
{
    PutAlbum(3, "d3", "f3", "t3");
    PutAlbum(9, "d9", "f9", "t9");
    TfrmMain& frm = Make();
    frm.LaunchItem(6);
    ASSERT_EQ(frm.runningItem(), 6);
    // Albums 3 and 9 are removed; only key 0 remains, set to the title values Title, default and
    // TitleScreen.
    EXPECT_EQ(AlbumKeys(), std::vector<int>{0});
    platform::Registry reg(Reg());
    EXPECT_EQ(reg.GetString(CPNReg::KeyOf(0), "Cover Dir").value_or(""), "Title");
    EXPECT_EQ(reg.GetString(CPNReg::KeyOf(0), "Cover File Name").value_or(""), "default");
    EXPECT_EQ(reg.GetString(CPNReg::KeyOf(0), "Cover Title").value_or(""), "TitleScreen");
    // Program slot 1 of the settings is pointed at Gallo.exe in the Gallo folder.
    EXPECT_EQ(IniValue("Exefile", "PrgName1"), "Gallo.exe");
    EXPECT_EQ(IniValue("Exefile", "PathName1"), (dir_ / "Gallo").string());
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartedPrograms()[0].name, "Gallo.exe");
    ASSERT_TRUE(StopLastAndWaitForEnd());
    EXPECT_EQ(AlbumKeys(), std::vector<int>{0});  // kept until item 1 restores the list
    // Item 6 saves no album list after its run, so the settings get no Album key.
    EXPECT_EQ(IniValue("Gallo", "Album"), "<missing>");
}

TEST_F(TitleToolTest, Item4WritesABlankTitleOpensItAndConvertsTheEditedBitmapAfterYes)
{
    // FRAME000 and FRAME001 already exist, so the converted image must take the next free name,
    // FRAME002.
    fs::create_directories(Title());
    std::ofstream(Title() / "FRAME000.jpg") << "x";
    std::ofstream(Title() / "FRAME001.jpg") << "x";
    Picture(dir_ / "edited.bmp", 800, 600, false);
    ::setenv("ORVANE_STANDIN_EDIT_FROM", (dir_ / "edited.bmp").c_str(), 1);
    // Yes answers the question asked after the paint program ends.
    nextAnswer_ = QMessageBox::Yes;

    TfrmMain& frm = Make();
    frm.LaunchItem(4);
    ASSERT_EQ(frm.runningItem(), 4);
    // The menu hides while the paint program runs and shows again, with no running item, once it
    // ends.
    EXPECT_FALSE(frm.isVisible());
    EXPECT_EQ(frm.programFile(), (dir_ / "TitleBase.bmp").string());
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartedPrograms()[0].name, "bmpedit");
    EXPECT_EQ(StartedPrograms()[0].args, (dir_ / "TitleBase.bmp").string());
    ASSERT_TRUE(StopLastAndWaitForEnd());
    EXPECT_TRUE(frm.isVisible());
    EXPECT_EQ(frm.runningItem(), 0);

    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].text,
              QStringLiteral("Convert saved image to a Title Image?\nIf you don't save, the Title Image is lost."));
    EXPECT_EQ(messages_[0].icon, QMessageBox::Question);
    EXPECT_EQ(messages_[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(messages_[1].text, QStringLiteral("Title Image was saved as FRAME002"));
    EXPECT_EQ(messages_[1].icon, QMessageBox::NoIcon);
    EXPECT_EQ(messages_[1].caption, QStringLiteral("Orvane"));

    // The 800×600 edit is saved at full size, and its thumbnail is 100 wide and 600 × 100 / 800 =
    // 75 high.
    EXPECT_EQ(JpegSize(Title() / "FRAME002.jpg"), QSize(800, 600));
    const imaging::BitmapLayout thumb = BmpLayout(Title() / "FRAME002.tbm");
    EXPECT_EQ(thumb.width, 100);
    EXPECT_EQ(thumb.height, 75);
    EXPECT_EQ(thumb.bitsPerPixel, 24);
}

TEST_F(TitleToolTest, Item4WhenTheBlankTitleCannotBeWrittenSaysSoAndStartsNothing)
{
    // An old working bitmap stays behind when the blank one cannot replace
    // it; the paint program must not open it as the new title.
    fs::create_directories(dir_ / "TitleBase.bmp" / "in-the-way");
    TfrmMain& frm = Make();
    frm.LaunchItem(4);
    // After the failed write nothing runs and no open dialog is asked for; only the Critical
    // message naming the path is shown.
    EXPECT_EQ(frm.runningItem(), 0);
    EXPECT_TRUE(StartedPrograms().empty());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, QString::fromStdString((dir_ / "TitleBase.bmp").string()) +
                                     QStringLiteral("\nImage could not be saved."));
    EXPECT_EQ(messages_[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(openRequests_.empty());
}

TEST_F(TitleToolTest, ADocumentOpensWithItsApplicationAndOneWithoutCountsAsAFailedStart)
{
    App();
    orvane::ShellStarter shell;
    std::ofstream(dir_ / "blank.bmp") << "BM";
    // A bitmap is a document, so ShellStarter opens it with its application, here bmpedit, in the
    // given folder.
    orvane::ShellStarter::Result r = shell.Start("blank.bmp", dir_.string());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartedPrograms()[0].name, "bmpedit");
    EXPECT_EQ(fs::canonical(StartedPrograms()[0].folder), fs::canonical(dir_));
    StopAll();
    EXPECT_TRUE(r.process.WaitForExit(-1));

    // Unrecognised binary content with an unknown extension has no application, and Start reports
    // it as not ok.
    std::ofstream(dir_ / "data.zzq", std::ios::binary) << std::string("\x01\x02\x03\xfe\x00\x7f", 6);
    EXPECT_FALSE(shell.Start("data.zzq", dir_.string()).ok);
}

TEST_F(TitleToolTest, ADocumentWithTheExecuteBitStillOpensWithItsApplication)
{
    // Folders on some file systems give every file the execute bit; a bitmap
    // there is still a document, not a program.
    App();
    orvane::ShellStarter shell;
    std::ofstream(dir_ / "marked.bmp") << "BM";
    ::chmod((dir_ / "marked.bmp").c_str(), 0755);
    orvane::ShellStarter::Result r = shell.Start("marked.bmp", dir_.string());
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_EQ(StartedPrograms()[0].name, "bmpedit");
    StopAll();
    EXPECT_TRUE(r.process.WaitForExit(-1));
}

TEST_F(TitleToolTest, Item4AnsweredNoKeepsTheWorkingBitmapAndSavesNothing)
{
    // No answers the question after the edit, so nothing may be saved.
    nextAnswer_ = QMessageBox::No;
    TfrmMain& frm = Make();
    frm.LaunchItem(4);
    ASSERT_EQ(frm.runningItem(), 4);
    // 921654 bytes are a 54-byte header plus 640 × 480 pixels at 3 bytes each: a blank 24-bit
    // 640×480 bitmap.
    EXPECT_EQ(fs::file_size(dir_ / "TitleBase.bmp"), 921654u);
    ASSERT_TRUE(WaitForStarts(1));
    ASSERT_TRUE(StopLastAndWaitForEnd());
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_FALSE(fs::exists(Title() / "FRAME000.jpg"));
    EXPECT_TRUE(fs::exists(dir_ / "TitleBase.bmp"));
}

TEST_F(TitleToolTest, Item5YesReplacesTheChosenTitleAndItsThumbnail)
{
    fs::create_directories(Title());
    Picture(Title() / "FRAME001.jpg", 640, 480, true);
    std::ofstream(Title() / "FRAME001.TBM") << "old thumbnail";  // as the organiser wrote it
    Picture(dir_ / "edited.bmp", 640, 480, false);
    ::setenv("ORVANE_STANDIN_EDIT_FROM", (dir_ / "edited.bmp").c_str(), 1);
    // The open dialog answers with FRAME001.jpg, and the form is set to press button 1 (replace).
    openAnswers_ = {QString::fromStdString((Title() / "FRAME001.jpg").string())};
    const auto before = fs::last_write_time(Title() / "FRAME001.jpg");

    TfrmMain& frm = Make();
    AnswerOwmWith(frm, 1);
    frm.LaunchItem(5);
    ASSERT_EQ(openRequests_.size(), 1u);
    // Item 5 asks for JPEG frames in the title folder, using "frame*.jpg" as both the filter and
    // the file name.
    EXPECT_EQ(openRequests_[0].filter, QStringLiteral("frame*.jpg"));
    EXPECT_EQ(openRequests_[0].fileName, QStringLiteral("frame*.jpg"));
    EXPECT_EQ(openRequests_[0].initialFolder, QString::fromStdString(Title().string()));
    EXPECT_EQ(frm.selectedTitle(), (Title() / "FRAME001.jpg").string());
    ASSERT_EQ(frm.runningItem(), 5);
    EXPECT_EQ(BmpLayout(dir_ / "TitleBase.bmp").bitsPerPixel, 24);  // the working copy
    ASSERT_TRUE(WaitForStarts(1));
    ASSERT_TRUE(StopLastAndWaitForEnd());

    EXPECT_EQ(frm.frmOWM()->Msg->text(), QStringLiteral("Save changes to the Title Image?"));
    EXPECT_EQ(frm.frmOWM()->windowTitle(), QStringLiteral("Orvane"));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, QStringLiteral("Title Image was saved as FRAME001"));
    EXPECT_NE(fs::last_write_time(Title() / "FRAME001.jpg"), before);
    // The thumbnail replaces the existing FRAME001.TBM under that upper-case name, with no
    // lower-case .tbm beside it.
    EXPECT_EQ(BmpLayout(Title() / "FRAME001.TBM").width, 100);
    EXPECT_FALSE(fs::exists(Title() / "FRAME001.tbm"));
    // Replacing the chosen title writes no new frame.
    EXPECT_FALSE(fs::exists(Title() / "FRAME002.jpg"));
}

TEST_F(TitleToolTest, Item5SaveAsNewAndNo)
{
    fs::create_directories(Title());
    Picture(Title() / "FRAME000.jpg", 640, 480, true);
    const auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string chosen = bytes(Title() / "FRAME000.jpg");
    // Button 2 saves as new and button 3 saves nothing, each tried once by click and once by keys.
    for (const auto& [button, keys] : {std::pair{2, false}, {3, false}, {2, true}, {3, true}}) {
        SCOPED_TRACE(keys ? "keys" : "click");
        // FRAME001 is removed each round so "save as new" always takes that name after FRAME000.
        fs::remove(Title() / "FRAME001.jpg");
        openAnswers_ = {QString::fromStdString((Title() / "FRAME000.jpg").string())};
        messages_.clear();
        TfrmMain& frm = Make();
        AnswerOwmWith(frm, button, keys);
        frm.LaunchItem(5);
        ASSERT_EQ(frm.runningItem(), 5);
        ASSERT_TRUE(WaitForStarts(1));
        ASSERT_TRUE(StopLastAndWaitForEnd());
        if (button == 2) {
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_EQ(messages_[0].text, QStringLiteral("Title Image was saved as FRAME001"));
            EXPECT_EQ(JpegSize(Title() / "FRAME001.jpg"), QSize(640, 480));
        } else {
            // Button 3 leaves no message and no new frame.
            EXPECT_TRUE(messages_.empty());
            EXPECT_FALSE(fs::exists(Title() / "FRAME001.jpg"));
        }
        EXPECT_EQ(bytes(Title() / "FRAME000.jpg"), chosen);  // the chosen title is never replaced
        frm_.reset();
        fs::remove(log_);
    }
}

TEST_F(TitleToolTest, Item5CancelledOrUnloadableStartsNothing)
{
    TfrmMain& frm = Make();
    // No open answer is queued, so the dialog returns nothing and the item does not start.
    frm.LaunchItem(5);  // the dialog is cancelled
    EXPECT_EQ(openRequests_.size(), 1u);
    EXPECT_EQ(frm.runningItem(), 0);
    EXPECT_TRUE(messages_.empty());

    // A file with JPEG name and extension but not JPEG content must fail to load, with a Critical
    // message and no program started.
    std::ofstream(dir_ / "FRAME009.jpg") << "not a picture";
    openAnswers_ = {QString::fromStdString((dir_ / "FRAME009.jpg").string())};
    frm.LaunchItem(5);
    EXPECT_EQ(frm.runningItem(), 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, QString::fromStdString((dir_ / "FRAME009.jpg").string()) +
                                     QStringLiteral("\nImage could not be loaded."));
    EXPECT_EQ(messages_[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(StartedPrograms().empty());
}

TEST_F(TitleToolTest, SaveTitleImageReportsAFolderThatCannotBeMadeAndAMissingBitmap)
{
    std::ofstream(dir_ / "plainfile") << "x";
    // PathName1 names a plain file, so the TITLE folder under it cannot be made.
    Ini("[Exefile]\nPathName1=" + (dir_ / "plainfile").string() + "\n");
    TfrmMain& frm = Make();
    frm.SaveTitleImage(true);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, QString::fromStdString((dir_ / "plainfile" / "TITLE").string()) +
                                     QStringLiteral("\nFolder could not be made."));

    // With empty settings the default Gallo folder is used; its TITLE folder is made before the
    // missing TitleBase.bmp fails to load.
    Ini("");
    fs::remove(dir_ / "TitleBase.bmp");
    frm.SaveTitleImage(true);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].text, QString::fromStdString((dir_ / "TitleBase.bmp").string()) +
                                     QStringLiteral("\nImage could not be loaded."));
    EXPECT_TRUE(fs::is_directory(Title()));  // the missing title folder was made
}

}  // namespace
