/*
 * Runs the mod installer on real files in a temporary data folder. A test drops archives, calls
 * stage_mod_install, and checks the plan's errors and installations together with the content of
 * the mods folder. Staged copies carry the suffix ".new" beside the installed files until
 * commit_staged_mod_install moves them into place or discard_staged_mod_install deletes them. A
 * plan can be used for several stage calls, since each starts it afresh.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "kravel/files.h"
#include "kravel/mods/installer.h"
#include "kravel/mods/mods.h"

namespace fs = std::filesystem;
using namespace kravel;
using namespace kravel::mods;
using namespace modtest;

namespace {

// A data folder with an empty mods folder; dropped files live beside it in "drop".
struct Fixture {
    TempDir dir;
    fs::path mods;
    fs::path drop;

    Fixture() {
        // The app folder must be set before the mods folder is asked for, so that mods lies inside
        // this fixture's temporary folder.
        set_app_folder_path(dir / "data");
        mods = get_mods_folder_path();
        drop = dir / "drop";
        fs::create_directories(mods);
        fs::create_directories(drop);
    }
    std::vector<std::string> mods_tree() const { return list_tree(mods); }
    // Copies the errors into a vector, so that a test can compare them, order included, with a
    // plain list of strings.
    std::vector<std::string> errors(const ModInstallPlan& plan) const {
        return {plan.errors.begin(), plan.errors.end()};
    }
};

// The manifest already holds version 1.0.0, and this adds a second "version" member after it. With
// "2.1.0" the installer reports 2.1.0, so the tests rely on the later member winning.
std::string mod_json(const std::string& id, const std::string& version = "1.0.0") {
    return manifest(id, "\"version\": \"" + version + "\"");
}

} // namespace

// Stages accepted and refused files in one call. A .kvx needs a mod.json and a .dlz a dlr.json at
// the top of the archive: "DLR.JSON" is accepted, as case does not matter there, but
// "inner/dlr.json" is not.
TEST(ModInstaller, SingleFilesStageAndCommit) {
    Fixture f;
    make_zips({
        {f.drop / "good.kvx", {{"mod.json", mod_json("good", "2.1.0")}}},
        {f.drop / "pack.dlz", {{"DLR.JSON", "{}"}, {"textures/a.png", "x"}}},
        {f.drop / "bare.kvx", {{"readme.txt", "no manifest"}}},
        {f.drop / "nested.dlz", {{"inner/dlr.json", "{}"}}},
        {f.drop / "GOOD2.KVX", {{"mod.json", mod_json("upper")}}},
    });
    write_text(f.drop / "rom.z64", "not a zip");
    fs::create_directories(f.drop / "folder");
    // This installed file is why the pack needs confirmation to overwrite and good.kvx does not.
    write_text(f.mods / "pack.dlz", "old pack");

    ModInstallPlan plan;
    stage_mod_install({f.drop / "good.kvx", f.drop / "pack.dlz", f.drop / "bare.kvx", f.drop / "rom.z64",
                       f.drop / "folder", f.drop / "nested.dlz"},
                      plan);
    // Errors keep the order of the drop. An archive that opens but has no manifest is named by its
    // full path, while a text file or a folder, which cannot be opened as a zip, is named by its
    // file name alone.
    EXPECT_EQ(f.errors(plan), (std::vector<std::string>{
                                  (f.drop / "bare.kvx").string() + " is not a mod.",
                                  "rom.z64 is not a valid zip or mod.",
                                  "folder is not a valid zip or mod.",
                                  (f.drop / "nested.dlz").string() + " is not a mod.",
                              }));
    ASSERT_EQ(plan.installations.size(), 2u);
    const ModInstallation& mod = plan.installations.front();
    EXPECT_EQ(mod.mod_id, "good");
    EXPECT_EQ(mod.display_name, "good mod");
    EXPECT_EQ(mod.mod_version, Version(2, 1, 0));
    EXPECT_EQ(mod.mod_file, f.mods / "good.kvx");
    EXPECT_FALSE(mod.needs_overwrite_confirmation);
    const ModInstallation& pack = plan.installations.back();
    EXPECT_EQ(pack.mod_id, "pack");
    // The pack's manifest is an empty object, so there is no version to read, and a pack dropped
    // as a loose file gets 0.0.0.
    EXPECT_EQ(pack.mod_version, Version(0, 0, 0));
    EXPECT_TRUE(pack.needs_overwrite_confirmation);
    EXPECT_EQ(f.mods_tree(), (std::vector<std::string>{"good.kvx.new", "pack.dlz", "pack.dlz.new"}));

    // The old entry shows that commit empties the list it is given before it reports its own
    // failures.
    std::vector<std::string> failures = {"stale"};
    commit_staged_mod_install(plan, failures);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(f.mods_tree(), (std::vector<std::string>{"good.kvx", "pack.dlz"}));
    EXPECT_EQ(read_text(f.mods / "pack.dlz"), read_text(f.drop / "pack.dlz"));

    // An upper-case extension is a bundle, not a mod.
    stage_mod_install({f.drop / "GOOD2.KVX"}, plan);
    // The four errors of the first call are gone, so staging resets the plan. The file itself is a
    // valid archive, but read as a bundle it holds only mod.json, which is no mod.
    EXPECT_EQ(f.errors(plan), std::vector<std::string>{"No mods found in GOOD2.KVX."});
}

// A single library among the dropped files refuses all of them. good.kvx is valid and comes first
// in the list, yet it must not be left staged either.
TEST(ModInstaller, ANativeLibraryRefusesTheWholeDrop) {
    Fixture f;
    make_zip(f.drop / "good.kvx", {{"mod.json", mod_json("good")}});
    write_text(f.drop / "libmod.so", "ELF");
    ModInstallPlan plan;
    stage_mod_install({f.drop / "good.kvx", f.drop / "libmod.so"}, plan);
    EXPECT_EQ(f.errors(plan),
              std::vector<std::string>{"The provided mod(s) must be installed without extracting the ZIP file(s). "
                                       "Please install the mod ZIP file(s) directly."});
    EXPECT_TRUE(plan.installations.empty());
    EXPECT_TRUE(f.mods_tree().empty());
    EXPECT_TRUE(looks_like_extracted_mod("mod.dll"));
    EXPECT_FALSE(looks_like_extracted_mod("mod.kvx"));
}

TEST(ModInstaller, BundlesInstallTheirModsAndLibraries) {
    Fixture f;
    make_zips({
        {f.drop / "inner_mod.kvx", {{"mod.json", mod_json("inner")}}},
        {f.drop / "inner_pack.dlz", {{"dlr.json", "{}"}}},
        {f.drop / "second.kvx", {{"mod.json", mod_json("second")}}},
    });
    // The inner archives have to be written first, because their bytes become entries of the
    // bundles below.
    const std::string inner_mod = read_text(f.drop / "inner_mod.kvx");
    make_zips({
        {f.drop / "bundle.zip",
         {{"inner_pack.dlz", read_text(f.drop / "inner_pack.dlz"), Method::Stored},
          {"libone.so", "ELF1"},
          {"inner_mod.kvx", inner_mod, Method::Deflated},
          {"second.kvx", read_text(f.drop / "second.kvx")},
          {"libtwo.so", "ELF2"},
          {"broken.kvx", "not a zip"},
          {"readme.txt", "ignored"},
          {"docs/", ""}}},
        {f.drop / "libs_only.zip", {{"liba.so", "A"}, {"libb.so", "B"}}},
        {f.drop / "subfolder.zip", {{"missing_dir/m.kvx", inner_mod}}},
    });
    // Only this library exists beforehand. It alone makes the "inner" installation ask for
    // confirmation, although inner_mod.kvx is new.
    write_text(f.mods / "libtwo.so", "old lib");

    ModInstallPlan plan;
    stage_mod_install({f.drop / "bundle.zip", f.drop / "libs_only.zip", f.drop / "subfolder.zip"}, plan);
    // There is one error for each of the three bundles, and a broken entry does not stop the rest
    // of its bundle. The text file and the folder entry are passed over without an error. The last
    // bundle fails because missing_dir does not exist below the mods folder and is not created for
    // it.
    EXPECT_EQ(f.errors(plan), (std::vector<std::string>{
                                  "Invalid mod (broken.kvx) in bundle.zip.",
                                  "No mods found in libs_only.zip.",
                                  "Unable to write to mod directory.",
                              }));
    ASSERT_EQ(plan.installations.size(), 3u);
    auto it = plan.installations.begin();
    EXPECT_EQ(it->mod_id, "inner_pack");
    EXPECT_EQ(it->mod_version, Version(-1, -1, -1)); // a pack found in a bundle
    EXPECT_TRUE(it->additional_files.empty());
    ++it;
    EXPECT_EQ(it->mod_id, "inner");
    // Both libraries go to the first .kvx of the bundle: not to the pack that stands before it,
    // nor to "second", which directly precedes libtwo.so.
    EXPECT_EQ(it->additional_files, (std::list<fs::path>{f.mods / "libone.so", f.mods / "libtwo.so"}));
    EXPECT_TRUE(it->needs_overwrite_confirmation); // libtwo.so exists
    ++it;
    EXPECT_EQ(it->mod_id, "second");
    EXPECT_TRUE(it->additional_files.empty());
    // liba.so.new and libb.so.new are absent, so a bundle without a mod leaves no staged libraries
    // behind. The installed libtwo.so stays in place next to its staged copy.
    EXPECT_EQ(f.mods_tree(), (std::vector<std::string>{"inner_mod.kvx.new", "inner_pack.dlz.new", "libone.so.new",
                                                        "libtwo.so", "libtwo.so.new", "second.kvx.new"}));
    EXPECT_EQ(read_text(f.mods / "inner_mod.kvx.new"), inner_mod);

    // Discarding removes every staged file, the libraries included.
    std::vector<std::string> failures = {"stale"};
    discard_staged_mod_install(plan, failures);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(f.mods_tree(), std::vector<std::string>{"libtwo.so"});
    EXPECT_EQ(read_text(f.mods / "libtwo.so"), "old lib");
}

// Entry names are judged by where they lead, not by how they look. Names with ".." that climb out
// of the mods folder, absolute names and links to the outside are dropped, while a link that stays
// inside is followed.
TEST(ModInstaller, NothingIsWrittenOutsideTheModsFolder) {
    Fixture f;
    make_zip(f.drop / "m.kvx", {{"mod.json", mod_json("m")}});
    const std::string m = read_text(f.drop / "m.kvx");
    fs::create_directories(f.dir / "elsewhere");
    fs::create_directory_symlink(f.dir / "elsewhere", f.mods / "link_out");
    fs::create_directories(f.mods / "inside");
    // Differs from link_out only in its destination, so refusing every link would fail this test
    // as well.
    fs::create_directory_symlink(f.mods / "inside", f.mods / "link_in");
    // A link planted at a staged name must not be written through.
    fs::create_symlink(f.dir / "elsewhere/victim.kvx", f.mods / "planted.kvx.new");
    make_zip(f.drop / "evil.zip", {{"../escape.kvx", m},
                                   {"sub/../../escape2.kvx", m},
                                   {"/tmp/absolute.kvx", m},
                                   {"link_out/through.kvx", m},
                                   {"link_out/../../escape3.kvx", m},
                                   {"link_in/fine.kvx", m},
                                   {"planted.kvx", m}});
    ModInstallPlan plan;
    stage_mod_install({f.drop / "evil.zip"}, plan);
    // Dropped entries are not reported as errors; they are just missing from the plan. The
    // streamed front() is evaluated only when the check fails, and then the list is not empty.
    EXPECT_TRUE(plan.errors.empty()) << plan.errors.front();
    std::vector<fs::path> targets;
    for (const ModInstallation& i : plan.installations) targets.push_back(i.mod_file);
    // The target keeps the name by way of the link, while the file itself is later read from
    // inside/fine.kvx.
    EXPECT_EQ(targets, (std::vector<fs::path>{f.mods / "link_in/fine.kvx", f.mods / "planted.kvx"}));
    EXPECT_TRUE(list_tree(f.dir / "elsewhere").empty());
    EXPECT_FALSE(fs::exists(f.dir / "escape.kvx"));
    EXPECT_FALSE(fs::exists(f.dir / "data/escape2.kvx"));
    EXPECT_FALSE(fs::exists("/tmp/absolute.kvx.new"));
    std::vector<std::string> failures;
    commit_staged_mod_install(plan, failures);
    EXPECT_TRUE(failures.empty());
    // Checked again after the commit, because moving a staged file into place is a second chance
    // to write through a link.
    EXPECT_TRUE(list_tree(f.dir / "elsewhere").empty());
    EXPECT_EQ(read_text(f.mods / "inside/fine.kvx"), m);
    EXPECT_EQ(read_text(f.mods / "planted.kvx"), m);
}

TEST(ModInstaller, OverwritesAndFailedCommitsKeepATarget) {
    Fixture f;
    make_zips({{f.drop / "a/same.kvx", {{"mod.json", mod_json("same", "1.0.0")}}},
               {f.drop / "b/same.kvx", {{"mod.json", mod_json("same", "2.0.0")}}}});
    write_text(f.mods / "same.kvx", "installed before");

    // The second file of the same name finds the first one's staged copy.
    ModInstallPlan plan;
    // Only the file name decides the target, so both files map to same.kvx. Their versions differ,
    // so their bytes do too, and the later comparisons can tell which one was installed.
    stage_mod_install({f.drop / "a/same.kvx", f.drop / "b/same.kvx"}, plan);
    EXPECT_EQ(f.errors(plan), std::vector<std::string>{"Unable to install same.kvx to mod directory."});
    ASSERT_EQ(plan.installations.size(), 1u);
    EXPECT_TRUE(plan.installations.front().needs_overwrite_confirmation);
    std::vector<std::string> failures;
    commit_staged_mod_install(plan, failures);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(read_text(f.mods / "same.kvx"), read_text(f.drop / "a/same.kvx"));
    EXPECT_EQ(f.mods_tree(), std::vector<std::string>{"same.kvx"});

    // A staged file that cannot be moved into place leaves the installed file as it was.
    stage_mod_install({f.drop / "b/same.kvx"}, plan);
    ASSERT_EQ(plan.installations.size(), 1u);
    fs::remove(f.mods / "same.kvx.new");
    // The staged file is swapped for a folder with something in it, which makes the rename onto
    // same.kvx fail.
    fs::create_directories(f.mods / "same.kvx.new/blocker"); // a folder cannot replace a file
    commit_staged_mod_install(plan, failures);
    EXPECT_EQ(failures, std::vector<std::string>{"Unable to rename same.kvx."});
    EXPECT_EQ(read_text(f.mods / "same.kvx"), read_text(f.drop / "a/same.kvx"));
    // After the failed commit no copy under another name may remain beside the installed file.
    EXPECT_FALSE(fs::exists(f.mods / "same.kvx.old"));
}

TEST(ModInstaller, BlockedModsAreIgnored) {
    Fixture f;
    make_zip(f.drop / "bad.kvx", {{"mod.json", mod_json("known_bad", "1.0.0")}});
    // The entry has the id and version of the manifest above and must be in place before staging.
    // A blocked mod is then refused with an error that names the file, and nothing is written.
    add_blocked_mod("known_bad", 2, Version(1, 0, 0));
    ModInstallPlan plan;
    stage_mod_install({f.drop / "bad.kvx"}, plan);
    add_blocked_mod("known_bad", 0, Version(1, 0, 0));
    EXPECT_EQ(f.errors(plan), std::vector<std::string>{"Ignoring bad.kvx for installation. This version of the mod "
                                                       "is known to cause issues. Please update it"});
    EXPECT_TRUE(plan.installations.empty());
    EXPECT_TRUE(f.mods_tree().empty());
}

// What a bundle writes is bounded by its own size, and a name it holds twice is staged once.
TEST(ModInstaller, BundlesAreBudgetedAndPlanEachTargetOnce) {
    Fixture f;
    make_zip(f.drop / "first.kvx", {{"mod.json", mod_json("first")}});
    make_zip(f.drop / "second.kvx", {{"mod.json", mod_json("second")}});
    const std::string first = read_text(f.drop / "first.kvx");
    const std::string second = read_text(f.drop / "second.kvx");
    // The first bundle unpacks to 90 MiB of zeros besides its mod. In the second, "./dup.kvx" and
    // "dup.kvx" are different names for one target, and lib.so appears twice under the same name.
    make_zips({
        {f.drop / "bomb.zip",
         {{"mod.kvx", first},
          {"a.so", "", Method::Deflated, 30u << 20},
          {"b.so", "", Method::Deflated, 30u << 20},
          {"c.so", "", Method::Deflated, 30u << 20}}},
        {f.drop / "twice.zip", {{"dup.kvx", first}, {"./dup.kvx", second}, {"lib.so", "1"}, {"lib.so", "2"}}},
    });
    // Guards the setup: the archive itself must be small, or its own size could allow for all that
    // it unpacks to.
    ASSERT_LT(fs::file_size(f.drop / "bomb.zip"), 1u << 20);

    ModInstallPlan plan;
    // The reason for a refused entry goes to stderr and not into the plan. Each capture has to be
    // ended before the next begins, as gtest allows one at a time.
    testing::internal::CaptureStderr();
    stage_mod_install({f.drop / "bomb.zip"}, plan);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.errors(plan), std::vector<std::string>{"Failed to install bomb.zip to mod directory."});
    std::uintmax_t staged = 0;
    for (const std::string& name : f.mods_tree()) staged += fs::file_size(f.mods / name);
    EXPECT_LE(staged, zip_budget_floor);
    // The budget is shared by the entries of a bundle. The three libraries are equally large, and
    // 60 MiB with the mod still fits, so it is the running total that stops c.so. What was staged
    // before it stays until the plan is discarded.
    EXPECT_EQ(f.mods_tree(), (std::vector<std::string>{"a.so.new", "b.so.new", "mod.kvx.new"}));
    EXPECT_NE(err.find("c.so.new: the entry is larger than"), std::string::npos) << err;
    std::vector<std::string> failures;
    // Without this the .new files of the first bundle would still be there in the last check of
    // the folder.
    discard_staged_mod_install(plan, failures);

    testing::internal::CaptureStderr();
    stage_mod_install({f.drop / "twice.zip"}, plan);
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(plan.errors.empty()) << f.errors(plan).front();
    ASSERT_EQ(plan.installations.size(), 1u);
    EXPECT_EQ(plan.installations.front().mod_id, "first");
    // The repeated library is listed once, and the content "1" read below shows that the first
    // entry wins, as it does for dup.kvx.
    EXPECT_EQ(plan.installations.front().additional_files, std::list<fs::path>{f.mods / "lib.so"});
    EXPECT_NE(err.find("./dup.kvx is named more than once"), std::string::npos) << err;
    commit_staged_mod_install(plan, failures);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(read_text(f.mods / "dup.kvx"), first);
    EXPECT_EQ(read_text(f.mods / "lib.so"), "1");
    EXPECT_EQ(f.mods_tree(), (std::vector<std::string>{"dup.kvx", "lib.so"}));
}
