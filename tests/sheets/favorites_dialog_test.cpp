// The favourites dialog as a user works it from the basic page, on printers
// of both sample models; each run ends with a check of the favourites the
// printer data holds, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sample_sheet.h"
#include "sheets/favorites_dialog.h"
#include "sheets/user_files.h"

namespace {

using plat::ui::Screen;
using sample::kPrinterName;
using sample::Numbered;

using Block = std::vector<BYTE>;

// A settings block no copier would make: each byte from its offset and a seed.
Block Pattern(int seed) {
  // Each byte is (i * 7 + seed * 31) truncated to a byte, so seed 1 gives 31, 38, 45, … and seed 2
  // gives 62, 69, 76, …. Two seeds never give the same block, so a byte-for-byte match shows which
  // favourite was stored.
  Block b(sizeof(DocSettings));
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i * 7 + static_cast<std::size_t>(seed) * 31);
  return b;
}

// The suite runs once per sample model file, and GetParam() is that file's name.
class Favorites : public sample::SampleSheet, public ::testing::WithParamInterface<const char*> {
 protected:
  // Opens the parameter's model, with any key overrides applied.
  void OpenModel(const std::vector<std::pair<std::string, std::string>>& keys = {}) { Open(GetParam(), keys); }

  // The document sheet: the basic page's favourites button, steps in the
  // dialog (closed with its close button unless they closed it), then OK.
  void InDialog(const std::function<void(Screen&)>& steps, const std::function<void(Screen&)>& onPage = {}) {
    // The scripted user works the document sheet, and the sheet's return value must be IDOK
    // because the handler ends with OK.
    RunDocument([&](Screen& s) {
      // ToPage returns false when the sheet has no page of this template, and that stops the
      // handler.
      ASSERT_TRUE(ToPage(s, 2008));
      // Runs before the dialog opens, so changes made here are part of the sheet state that a save
      // captures.
      if (onPage) onPage(s);
      // The button must be enabled, or the click below would open nothing.
      ASSERT_TRUE(s.Enabled(2088));
      // Stays 0 unless a dialog opened from the click, so the check after the click proves that
      // the favourites template was shown.
      int opened = 0;
      // Queued before the click, so the dialog that the click opens finds this script.
      plat::ui::QueueHandler([&](Screen& d) {
        opened = d.templateId();
        steps(d);
        // Steps that closed the dialog themselves, through an import or an export, leave nothing
        // to close here.
        if (d.IsOpen()) {
          EXPECT_TRUE(d.Click(kCloseFavoritesButton));
        }
      });
      EXPECT_TRUE(s.Click(2088));
      EXPECT_EQ(opened, kFavoritesTemplate);
      // Accepting the sheet after the dialog has closed lets DocumentPropertiesW return IDOK and
      // write the output DEVMODE.
      EXPECT_TRUE(s.Ok());
    });
  }

  // Writes the favourite straight into the printer data under the "FavSet_" prefix, without going
  // through the dialog. A non-binary type lets a test store values the dialog has to reject.
  static void Put(const std::u16string& name, const Block& bytes, DWORD type = REG_BINARY) {
    ASSERT_TRUE(plat::spooler::SetData(kPrinterName, u"FavSet_" + name, type, bytes));
  }
  // The stored favourite; nullopt when the value is missing.
  static std::optional<Block> Stored(const std::u16string& name) {
    // The value is read back raw, with the same prefix the dialog uses.
    auto value = plat::spooler::GetData(kPrinterName, u"FavSet_" + name);
    if (!value) return std::nullopt;
    // A wrong type only fails the check, and the bytes are still returned for further comparison.
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_BINARY)) << plat::utf8(name);
    return value->bytes;
  }
  // A setting file C:\<file> of the model with the favourites in order.
  void WriteFile(const char16_t* file, const std::u16string& model,
                 const std::vector<std::pair<std::u16string, Block>>& favourites) {
    // Favourites are appended in the order given, and Count ends as their number.
    auto table = std::make_unique<FavoriteTable>();
    for (const auto& [name, bytes] : favourites) {
      Favorite& f = table->Entry[table->Count++];
      // Copies the name's characters without a terminator.
      std::copy(name.begin(), name.end(), f.Name);
      // Copies exactly one settings block, so each block must hold at least sizeof(DocSettings)
      // bytes.
      std::memcpy(static_cast<void*>(&f.Settings), bytes.data(), sizeof(DocSettings));
    }
    ASSERT_EQ(ExportSettingFile((u"C:\\" + std::u16string(file)).c_str(), model.c_str(), *table), 1);
  }
};

// Exercises the save path: refusing duplicate names regardless of case, filtering characters out
// of names, ignoring blank names, and capturing the sheet's current settings.
TEST_P(Favorites, SavingStoresTheSheetAndAnExistingNameIsNeverOverwritten) {
  OpenModel();
  Put(u"Mine", Pattern(1));
  InDialog(
      [&](Screen& d) {
        // Only the favourite stored by Put is listed.
        EXPECT_EQ(Listed(d, kFavoriteList), std::vector<std::u16string>{u"Mine"});
        EXPECT_FALSE(d.Enabled(kSaveFavoriteButton)) << "no name yet";
        EXPECT_FALSE(d.Enabled(kDeleteFavoriteButton)) << "nothing selected";
        EXPECT_TRUE(d.Type(kFavoriteNameEdit, u"Mine"));
        EXPECT_TRUE(d.Click(kSaveFavoriteButton));
        // The refusal shows one message box with the name put into its text.
        EXPECT_EQ(Messages(kFavoritesCaption), std::vector<std::u16string>{Message(kFavoriteExistsText, u"Mine")});
        EXPECT_TRUE(d.Type(kFavoriteNameEdit, u"mine"));  // printer data names ignore case
        EXPECT_TRUE(d.Click(kSaveFavoriteButton));
        // The case-folded duplicate adds a second refusal.
        EXPECT_EQ(Messages(kFavoritesCaption).size(), 2u);
        EXPECT_TRUE(d.Type(kFavoriteNameEdit, u"Second"));
        EXPECT_TRUE(d.Click(kSaveFavoriteButton));
        // A new name saves without any message, so the count stays at 2.
        EXPECT_EQ(Messages(kFavoritesCaption).size(), 2u);
        EXPECT_TRUE(d.Type(kFavoriteNameEdit, u"Wi*de:"));
        EXPECT_EQ(d.Text(kFavoriteNameEdit), u"Wide") << "characters a value name cannot hold are dropped";
        // Three spaces are typed, so the name is not empty, but it is still blank.
        EXPECT_TRUE(d.Type(kFavoriteNameEdit, u"   "));
        EXPECT_TRUE(d.Click(kSaveFavoriteButton));
        EXPECT_EQ(Listed(d, kFavoriteList), (std::vector<std::u16string>{u"Mine", u"Second"}))
            << "a blank name saves nothing";
      },
      [](Screen& s) {
        // Switching pages and setting the rotation check box before the dialog opens means the
        // saved block should carry Rotate = 1.
        EXPECT_TRUE(s.Tab(1));
        EXPECT_TRUE(s.Check(3028, true));  // rotation
        EXPECT_TRUE(s.Tab(0));
      });
  // The refused saves left the pre-stored bytes untouched.
  EXPECT_EQ(Stored(u"Mine"), Pattern(1)) << "the existing favourite is unchanged";
  ASSERT_TRUE(Stored(u"Second"));
  const Block saved = *Stored(u"Second");
  ASSERT_EQ(saved.size(), sizeof(DocSettings));
  DocSettings s{};
  std::memcpy(static_cast<void*>(&s), saved.data(), sizeof s);
  EXPECT_EQ(s.Rotate, 1) << "the sheet's state as it was when saved";
  // The first byte being zero shows the printer address was cleared from the saved block.
  EXPECT_EQ(s.PrinterAddress[0], 0) << "device values are not part of a favourite";
  // The blank name produced no value, not even one named by its spaces.
  EXPECT_FALSE(plat::spooler::GetData(kPrinterName, u"FavSet_   "));

  // The saved favourite loads into the pages.
  plat::ui::ResetMessageBoxes();
  // A second run of the sheet picks "Second" from the page's favourites combo and accepts.
  const auto out = RunDocument([](Screen& s) {
    EXPECT_TRUE(s.ChooseText(2087, u"Second"));
    EXPECT_TRUE(s.Ok());
  });
  // Rotate = 1 in the output DEVMODE comes only from loading the favourite, because this run set
  // nothing else.
  EXPECT_EQ(Settings(out).Rotate, 1);
}

// Deleting follows the printer data: a refused delete keeps the entry, and a successful one
// removes only the selected value.
TEST_P(Favorites, DeleteRemovesTheSelectedFavourite) {
  OpenModel();
  Put(u"One", Pattern(1));
  Put(u"Two", Pattern(2));
  InDialog([&](Screen& d) {
    EXPECT_TRUE(d.Select(kFavoriteList, {0}));
    EXPECT_TRUE(d.Enabled(kDeleteFavoriteButton));
    // Denying administer rights makes the delete of the value fail while the dialog stays open.
    ASSERT_TRUE(plat::spooler::SetAdministerDenied(kPrinterName, true));
    EXPECT_TRUE(d.Click(kDeleteFavoriteButton));
    ASSERT_TRUE(plat::spooler::SetAdministerDenied(kPrinterName, false));
    EXPECT_EQ(Listed(d, kFavoriteList), (std::vector<std::u16string>{u"One", u"Two"}))
        << "a failed delete keeps the entry";
    // The selection survived the failed delete, so the same entry, "One", is deleted now.
    EXPECT_TRUE(d.Click(kDeleteFavoriteButton));
    EXPECT_EQ(Listed(d, kFavoriteList), std::vector<std::u16string>{u"Two"});
    // With the deleted entry gone nothing is selected, which disables Delete again.
    EXPECT_FALSE(d.Enabled(kDeleteFavoriteButton));
  });
  EXPECT_FALSE(Stored(u"One"));
  EXPECT_EQ(Stored(u"Two"), Pattern(2));
}

// Nine stored favourites plus one saved here make ten, the point at which Save and Import turn off
// while Export stays available.
TEST_P(Favorites, TenFavouritesDisableSaveAndImport) {
  OpenModel();
  for (int i = 1; i <= 9; ++i) Put(Numbered(u"F", i), Pattern(i));
  InDialog([&](Screen& d) {
    EXPECT_EQ(d.ItemCount(kFavoriteList), 9);
    EXPECT_TRUE(d.Enabled(kImportFavoritesButton));
    EXPECT_TRUE(d.Type(kFavoriteNameEdit, u"Tenth"));
    EXPECT_TRUE(d.Click(kSaveFavoriteButton));
    // The saved favourite is listed at once, giving 10 entries.
    EXPECT_EQ(d.ItemCount(kFavoriteList), 10);
    EXPECT_FALSE(d.Enabled(kSaveFavoriteButton));
    EXPECT_FALSE(d.Enabled(kImportFavoritesButton));
    EXPECT_TRUE(d.Enabled(kExportFavoritesButton));
    EXPECT_TRUE(d.Type(kFavoriteNameEdit, u"Eleventh"));
    // Typing a new name does not re-enable Save while ten favourites are listed.
    EXPECT_FALSE(d.Enabled(kSaveFavoriteButton)) << "typing does not open it again";
  });
  EXPECT_TRUE(Stored(u"Tenth"));
  EXPECT_FALSE(Stored(u"Eleventh"));
  // Reaching ten favourites shows no message box.
  EXPECT_TRUE(Messages(kFavoritesCaption).empty());
}

// Each case starts from a fresh printer with some favourites already stored, imports a file, and
// checks which records arrived and which messages were shown.
TEST_P(Favorites, ImportStopsAtTenAndReportsWhatItCouldNotStore) {
  OpenModel();
  const std::u16string model = ModelName();
  // before: 9 leaves room for one more, so only "A" of A and B fits. A file for another model is
  // unread as a whole. A damaged or same-named record is skipped, and the records after it still
  // import.
  struct Case {
    const char* what;
    int before;                                            // favourites F1.. already stored
    std::vector<std::pair<std::u16string, Block>> file;    // written for the printer's model
    const char16_t* otherModel;                            // or for this one
    bool damageSecond;                                     // one byte of the second record's settings changed
    std::vector<std::u16string> stored;                    // from the file, in list order
    std::vector<UINT> messages;
  };
  const Case cases[] = {
      {"all new", 0, {{u"A", Pattern(11)}, {u"B", Pattern(12)}}, nullptr, false, {u"A", u"B"}, {}},
      {"into nine", 9, {{u"A", Pattern(11)}, {u"B", Pattern(12)}}, nullptr, false, {u"A"}, {kFavoritesFullText}},
      {"another model", 0, {{u"A", Pattern(11)}}, u"NEVO RP9999", false, {}, {kFavoritesUnreadText}},
      {"a damaged record", 0, {{u"A", Pattern(11)}, {u"B", Pattern(12)}, {u"C", Pattern(13)}}, nullptr, true,
       {u"A", u"C"}, {kFavoritesSkippedText}},
      {"a name in use", 1, {{u"F1", Pattern(11)}, {u"C", Pattern(13)}}, nullptr, false, {u"C"},
       {kFavoritesSkippedText}},
  };
  // Each case gets its own clean printer and message log.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::ui::ResetMessageBoxes();
    // The printer handle is closed before the spooler data is reset, and reopening sets the model
    // up again from scratch.
    ClosePrinter(printer_);
    printer_ = nullptr;
    plat::spooler::Reset();
    OpenModel();
    for (int i = 1; i <= c.before; ++i) Put(Numbered(u"F", i), Pattern(i));
    // For the "another model" case the file is written under a model name that is not the
    // printer's.
    WriteFile(u"in.uds", c.otherModel ? std::u16string(c.otherModel) : model, c.file);
    if (c.damageSecond) {
      std::string bytes = FileBytes("in.uds");
      // The second record starts after the headers and the first record (name "A").
      const std::size_t second = bytes.find("RSsta", bytes.find("RSsta") + 5);
      ASSERT_NE(second, std::string::npos);
      // Flips the lowest bit of one byte at a fixed distance past the second record's marker,
      // which the "a damaged record" case expects to make record B skipped.
      bytes[second + 15 + 1 + 5 + 100] ^= 0x01;
      // Overwrites the exported file where C:\in.uds resolves.
      std::ofstream(root_ / "C" / "in.uds", std::ios::binary) << bytes;
    }
    std::vector<std::u16string> listed;
    InDialog([&](Screen& d) {
      // The file dialog's answer is queued before the click that opens it.
      plat::ui::QueueFileAnswer(u"C:\\in.uds");
      EXPECT_TRUE(d.Click(kImportFavoritesButton));
      listed = Listed(d, kFavoriteList);
    });
    // The list is the pre-stored F1.. entries first, followed by the imported names in file order.
    std::vector<std::u16string> expectedList;
    for (int i = 1; i <= c.before; ++i) expectedList.push_back(Numbered(u"F", i));
    for (const auto& name : c.stored) expectedList.push_back(name);
    EXPECT_EQ(listed, expectedList);
    // A stored record must match its file bytes exactly. The clashing "F1" must keep Pattern(1),
    // and any other record left out must be absent.
    for (const auto& [name, bytes] : c.file) {
      const bool stored = std::find(c.stored.begin(), c.stored.end(), name) != c.stored.end();
      if (stored) {
        EXPECT_EQ(Stored(name), bytes) << plat::utf8(name);
      } else if (name == u"F1") {
        EXPECT_EQ(Stored(name), Pattern(1)) << "the stored favourite stays";
      } else {
        EXPECT_FALSE(Stored(name)) << plat::utf8(name);
      }
    }
    std::vector<std::u16string> expectedMessages;
    for (UINT id : c.messages) expectedMessages.push_back(Message(id));
    EXPECT_EQ(Messages(kFavoritesCaption), expectedMessages);
    // The last file dialog shown was an open dialog, not a save dialog, and it defaulted to "uds".
    const auto log = plat::ui::FileDialogLog();
    ASSERT_FALSE(log.empty());
    EXPECT_FALSE(log.back().save);
    EXPECT_EQ(log.back().defaultExtension, u"uds");
  }
}

// When writes are denied during an import, the record is not stored and the list is rebuilt from
// the printer data, so it ends up empty. Export then turns off, and one "skipped" message box is
// shown.
TEST_P(Favorites, AFailedWriteDuringImportIsReportedAndListsNothing) {
  OpenModel();
  WriteFile(u"in.uds", ModelName(), {{u"A", Pattern(11)}});
  InDialog([&](Screen& d) {
    ASSERT_TRUE(plat::spooler::SetAdministerDenied(kPrinterName, true));
    plat::ui::QueueFileAnswer(u"C:\\in.uds");
    EXPECT_TRUE(d.Click(kImportFavoritesButton));
    ASSERT_TRUE(plat::spooler::SetAdministerDenied(kPrinterName, false));
    EXPECT_EQ(d.ItemCount(kFavoriteList), 0) << "the list follows the printer data";
    EXPECT_FALSE(d.Enabled(kExportFavoritesButton));
  });
  EXPECT_FALSE(Stored(u"A"));
  EXPECT_EQ(Messages(kFavoritesCaption), std::vector<std::u16string>{Message(kFavoritesSkippedText)});
}

// Only values whose names begin with exactly "FavSet_" are listed, so differently cased prefixes
// are ignored.
TEST_P(Favorites, ThePrefixIsCaseSensitive) {
  OpenModel();
  Put(u"Up", Pattern(1));
  ASSERT_TRUE(plat::spooler::SetData(kPrinterName, u"favset_Low", REG_BINARY, Pattern(2)));
  ASSERT_TRUE(plat::spooler::SetData(kPrinterName, u"FAVSET_Loud", REG_BINARY, Pattern(3)));
  InDialog([&](Screen& d) { EXPECT_EQ(Listed(d, kFavoriteList), std::vector<std::u16string>{u"Up"}); });
}

// A write probe that could not delete its value leaves a bare "FavSet_",
// which stays while the user may not write: it names no favourite.
TEST_P(Favorites, ALeftoverWriteProbeIsNoFavourite) {
  OpenModel();
  // An empty name stores a value called just "FavSet_".
  Put(u"", Block(16, 0x41));
  ASSERT_TRUE(plat::spooler::SetAdministerDenied(kPrinterName, true));
  RunDocument([&](Screen& s) {
    ASSERT_TRUE(ToPage(s, 2008));
    // The page's favourites combo lists nothing and is disabled.
    EXPECT_EQ(s.ItemCount(2087), 0);
    EXPECT_FALSE(s.Enabled(2087));
    EXPECT_TRUE(s.Ok());
  });
  // Rights are restored so later tests and teardown can write.
  ASSERT_TRUE(plat::spooler::SetAdministerDenied(kPrinterName, false));
}

// A round trip: exporting two favourites, one of them with a space in its name, then importing
// them into a fresh printer gives back the same names in the same order and the same bytes.
TEST_P(Favorites, ExportThenImportIntoANewPrinterGivesTheSameBlocks) {
  OpenModel();
  Put(u"One", Pattern(1));
  Put(u"Two words", Pattern(2));
  InDialog([&](Screen& d) {
    plat::ui::QueueFileAnswer(u"C:\\carry");  // the default extension is added
    EXPECT_TRUE(d.Click(kExportFavoritesButton));
  });
  const auto log = plat::ui::FileDialogLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].save);
  // The save dialog prompts before overwriting.
  EXPECT_EQ(log[0].flags, OFN_EXPLORER | OFN_LONGNAMES | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  ASSERT_FALSE(FileBytes("carry.uds").empty());

  // A fresh printer with no favourites receives the import.
  ClosePrinter(printer_);
  printer_ = nullptr;
  plat::spooler::Reset();
  OpenModel();
  ASSERT_FALSE(Stored(u"One"));
  InDialog([&](Screen& d) {
    plat::ui::QueueFileAnswer(u"C:\\carry.uds");
    EXPECT_TRUE(d.Click(kImportFavoritesButton));
    EXPECT_EQ(Listed(d, kFavoriteList), (std::vector<std::u16string>{u"One", u"Two words"}));
  });
  EXPECT_EQ(Stored(u"One"), Pattern(1));
  EXPECT_EQ(Stored(u"Two words"), Pattern(2));
  EXPECT_TRUE(Messages(kFavoritesCaption).empty());
}

// Each case stores one valid favourite and one bad value: 100 bytes, one byte too many, or the
// right bytes as a string. In every case the export fails on the bad value, leaves the old file
// byte for byte, and names that favourite.
TEST_P(Favorites, AValueThatIsNotOneSettingsBlockFailsTheExportAndKeepsTheOldFile) {
  OpenModel();
  WriteFile(u"old.uds", ModelName(), {{u"Old", Pattern(9)}});
  const std::string before = FileBytes("old.uds");
  struct Case {
    const char* what;
    Block bytes;
    DWORD type;
  };
  const Block whole = Pattern(2);
  Block longer = whole;
  // One byte longer than a settings block.
  longer.push_back(0);
  const Case cases[] = {
      {"too short", Block(whole.begin(), whole.begin() + 100), REG_BINARY},
      {"too long", longer, REG_BINARY},
      {"not binary", Pattern(2), REG_SZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClosePrinter(printer_);
    printer_ = nullptr;
    plat::spooler::Reset();
    OpenModel();
    Put(u"Good", Pattern(1));
    Put(u"Odd", c.bytes, c.type);
    plat::ui::ResetMessageBoxes();
    InDialog([&](Screen& d) {
      EXPECT_EQ(d.ItemCount(kFavoriteList), 2);
      // The answer to the overwrite prompt, since old.uds already exists.
      plat::ui::QueueMessageBoxAnswer(IDYES);  // replace the file
      plat::ui::QueueFileAnswer(u"C:\\old.uds");
      EXPECT_TRUE(d.Click(kExportFavoritesButton));
    });
    // The export wrote nothing when it met "Odd", not even "Good".
    EXPECT_EQ(FileBytes("old.uds"), before);
    // The user is told which favourite kept the file from being written.
    ExpectLastMessage(kFavoritesCaption, Message(kFavoriteUnreadText, u"C:\\old.uds", u"Odd"));
  }
}

// An export the file system refuses says so, naming the file and the
// system's reason, in the favourites' own caption; nothing else changes.
TEST_P(Favorites, AnExportThatCannotBeWrittenIsSaid) {
  OpenModel();
  Put(u"One", Pattern(1));
  // One path lies in a folder that does not exist, and the other names a folder, which is created
  // here.
  for (const RefusedExport& c : RefusedExports("uds")) {
    SCOPED_TRACE(plat::utf8(c.path));
    plat::ui::ResetMessageBoxes();
    InDialog([&](Screen& d) {
      plat::ui::QueueMessageBoxAnswer(IDYES);  // replace the file, if asked
      plat::ui::QueueFileAnswer(c.path);
      EXPECT_TRUE(d.Click(kExportFavoritesButton));
      // A failed export leaves the list as it was.
      EXPECT_EQ(Listed(d, kFavoriteList), std::vector<std::u16string>{u"One"});
    });
    ExpectLastMessage(kFavoritesCaption, Message(kFavoritesUnwrittenText, c.path, c.reason));
    EXPECT_EQ(Stored(u"One"), Pattern(1));
  }
  // The export did not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(root_ / "C" / "nodir"));
  // The folder standing in the file's place is still a folder.
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "C" / "folder.uds"));
}

// With SaveSettingFileEnable "0", Import and Export are visible but disabled. With "2", both are
// hidden. Delete works in either case.
TEST_P(Favorites, ImportAndExportFollowTheirCapability) {
  for (const char* availability : {"0", "2"}) {
    SCOPED_TRACE(availability);
    if (printer_) ClosePrinter(printer_);
    printer_ = nullptr;
    plat::spooler::Reset();
    OpenModel({{"SaveSettingFileEnable", availability}});
    Put(u"One", Pattern(1));
    InDialog([&](Screen& d) {
      for (int id : {kImportFavoritesButton, kExportFavoritesButton}) {
        EXPECT_EQ(d.Visible(id), availability[0] == '0') << id;
        // Only the "0" case is checked for being disabled.
        EXPECT_TRUE(availability[0] != '0' || !d.Enabled(id)) << id;
      }
      EXPECT_TRUE(d.Select(kFavoriteList, {0}));
      EXPECT_TRUE(d.Enabled(kDeleteFavoriteButton));
    });
  }
}

// Instances are named by the first 8 characters of the model file, "NEVO1100" and "NEVO2600".
INSTANTIATE_TEST_SUITE_P(SampleModels, Favorites, ::testing::Values("NEVO1100.RDF", "NEVO2600.RDF"),
                         [](const auto& info) { return std::string(info.param).substr(0, 8); });

}  // namespace
