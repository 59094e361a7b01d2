// Fuzz target: the endgame tables' loader (search/tablebases.h), with crafted
// files in a folder of its own and crafted paths.
//
// Input: one byte that chooses what the rest is, then the rest.
//   mode 0: a table file. The next byte chooses its name (a WDL or DTZ table
//           of 3 to 5 pieces, a name no table has, a folder named as a
//           table), the rest is its content, written to the fuzzer's folder
//           alone. The load answers with messages and either refuses the
//           file, naming it, with no table in use, or takes it (a file whose
//           size and magic number are right); it never reads beyond the
//           file. A file the checks take is not loaded: a load opens every
//           table, and the library trusts their contents.
//   mode 1: a SyzygyPath text, its folders separated by ':', under the
//           fuzzer's folder (which holds one good 3-piece table, a damaged
//           one in a folder of its own, and a file): the load ends with its
//           summary line, never uses the damaged folder, and a position of
//           the good table is probed right whenever that table is in use.
// After each input the tables are unloaded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "search/tablebases.h"

namespace {

namespace fs = std::filesystem;

fs::path folder;   // the target's own, made at start-up and removed at exit

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

const char* const NAMES[] = { "KQvK.rtbw", "KQvK.rtbz", "KRPvKR.rtbw", "KRPvKR.rtbz", "KPvKP.rtbw",
                              "KvK.rtbw",  "KQvK.rtbx", "KXvK.rtbw",   "KQvK.rtbw/", "KQQQQQvKQ.rtbw" };

std::string all_messages(const tablebase_load_t& load)
{
    std::string text;
    for (const std::string& line : load.messages) text += line + "\n";
    return text;
}

void fuzz_file(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const char* name = NAMES[data[0] % (sizeof(NAMES) / sizeof(NAMES[0]))];
    std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    fs::path files = folder / "files";
    fs::remove_all(files);
    fs::create_directories(files);
    std::string file_name(name);
    bool as_folder = file_name.back() == '/';
    if (as_folder) {
        file_name.pop_back();
        fs::create_directories(files / file_name);
    } else {
        write_file(files / file_name, content);
        if (tablebase_file_problem((files / file_name).string()).empty()) return;
    }
    tablebase_load_t load = load_tablebases(files.string());
    std::string text = all_messages(load);
    FUZZ_CHECK(!load.messages.empty(), name);
    FUZZ_CHECK(load.messages.back().rfind("SyzygyPath: ", 0) == 0, text);
    FUZZ_CHECK(load.largest == tablebase_pieces(), text);
    bool refused = text.find(file_name + " ") != std::string::npos && text.find("not used") != std::string::npos;
    FUZZ_CHECK(!(refused && load.largest != 0), text);
    bool table_name = tablebase_name_pieces(file_name.substr(0, file_name.size() - 5)) > 0
                   && (file_name.size() > 5 && (file_name.substr(file_name.size() - 5) == ".rtbw"
                                                || file_name.substr(file_name.size() - 5) == ".rtbz"));
    if (!table_name || as_folder) FUZZ_CHECK(text.find("no table files there") != std::string::npos, text);
    // A table file the checks refuse is named with its problem, and no table is in use.
    if (table_name && !as_folder) {
        FUZZ_CHECK(refused, text);
        FUZZ_CHECK(text.find(file_name + " " + tablebase_file_problem((files / file_name).string()))
                       != std::string::npos, text);
    }
    load_tablebases("");
}

void fuzz_path(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    // Every folder is one under the fuzzer's own: no other folder of the
    // machine is scanned.
    std::string path;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(':', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // No way out of the folder: no "..", no absolute part.
        for (size_t at; (at = part.find("..")) != std::string::npos;) part.erase(at, 1);
        while (!part.empty() && part[0] == '/') part.erase(0, 1);
        path += (path.empty() ? "" : ":") + (folder / part).string();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    tablebase_load_t load = load_tablebases(path);
    std::string said = all_messages(load);
    FUZZ_CHECK(!load.messages.empty(), path);
    FUZZ_CHECK(load.messages.back().find(" tables found (") != std::string::npos, said);
    FUZZ_CHECK(load.largest == 0 || load.largest == 3, said);
    position_t pos;
    set_position(&pos, "8/8/8/8/3k4/8/8/KR6 b - - 0 1");
    tb_wdl_t wdl;
    bool answered = probe_wdl(&pos, &wdl);
    FUZZ_CHECK(answered == (load.largest == 3), said);
    if (answered) FUZZ_CHECK(wdl == TB_WDL_LOSS, said);
    load_tablebases("");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_quiet_engine();
    char pattern[] = "/tmp/moorvantle-tablebase-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder = pattern;
    std::atexit([] {
        std::error_code error;
        fs::remove_all(folder, error);
    });
    // mode 1's folders: "good" with KRvK (copied from the tree's fixture when
    // the target runs from the tree, else none), "damaged" with a KQvK of
    // random bytes, "file" a plain file.
    fs::create_directories(folder / "good");
    fs::create_directories(folder / "damaged");
    write_file(folder / "file", "not a folder");
    std::string damaged(272, '\0');
    for (size_t k = 0; k < damaged.size(); ++k) damaged[k] = (char)(k * 37 + 11);
    write_file(folder / "damaged" / "KQvK.rtbw", damaged);
    for (const char* name : { "KRvK.rtbw", "KRvK.rtbz" }) {
        std::error_code error;
        fs::copy_file(fs::path("tests/data/syzygy") / name, folder / "good" / name, error);
    }
    if (!fs::exists(folder / "good" / "KRvK.rtbw")) {
        std::fprintf(stderr, "tablebase fuzz: run from the tree's top folder (tests/data/syzygy/KRvK.rtbw)\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    if (data[0] & 1) fuzz_path(data + 1, size - 1);
    else fuzz_file(data + 1, size - 1);
    return 0;
}
