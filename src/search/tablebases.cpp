#include "search/tablebases.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "board/assertions.h"
#include "moves/move.h"

#ifdef MOORVANTLE_SYZYGY_LIBRARY
#include <tbprobe.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char PATH_SEPARATOR = ';';
#else
constexpr char PATH_SEPARATOR = ':';
#endif

#ifdef MOORVANTLE_SYZYGY_LIBRARY
// The longest folder name taken: the library joins each folder with a table's
// file name, and the system refuses paths of 4096 characters and more.
constexpr size_t MAX_FOLDER_LENGTH = 4000;
// Rejected files named one by one before the rest are only counted.
constexpr int MAX_NAMED_PROBLEMS = 8;
// A trial of the tables probes at most this many positions in all, and at
// least this many of each table.
constexpr int MAX_TRIAL_PROBES = 40000;
constexpr int MIN_TRIAL_PROBES = 4;
#endif
// A table file is its header and data in 64-byte units, and a 16-byte checksum.
constexpr uintmax_t TABLE_UNIT = 64;
constexpr uintmax_t TABLE_CHECKSUM_BYTES = 16;
constexpr unsigned char WDL_MAGIC[4] = { 0x71, 0xE8, 0x23, 0x5D };
constexpr unsigned char DTZ_MAGIC[4] = { 0xD7, 0x66, 0x0C, 0xA5 };

std::atomic<int> loaded_pieces{ 0 };       // read by every probe; written only while no search runs
#ifdef MOORVANTLE_SYZYGY_LIBRARY
std::mutex       library_lock;             // loading and root probes: the library's calls that are not thread safe
std::string      library_files;            // the folders and files the library holds (names, sizes, times)
int              library_pieces = 0;       // and their largest piece count
std::set<std::string> library_wdl, library_dtz;   // its tables by name
#endif

// The piece letters of one side of a table's name, strongest first.
constexpr char PIECE_ORDER[] = "KQRBNP";

// The pieces one side's part of a name counts: a king first, then pieces in
// the order Q, R, B, N, P; -1 when it is not such a part.
int side_pieces(const std::string& part)
{
    if (part.empty() || part[0] != 'K') return -1;
    int last = 0;
    for (size_t k = 1; k < part.size(); ++k) {
        const char* at = std::strchr(PIECE_ORDER + 1, part[k]);
        if (!at || !*at) return -1;
        int rank = (int)(at - PIECE_ORDER);
        if (rank < last) return -1;
        last = rank;
    }
    return (int)part.size();
}

// What a candidate file is: its kind by suffix, or none.
enum table_kind_t { KIND_NONE, KIND_WDL, KIND_DTZ };

table_kind_t table_kind(const std::string& file_name, std::string* stem)
{
    auto ends_with = [&](const char* suffix) {
        size_t n = std::strlen(suffix);
        return file_name.size() > n && file_name.compare(file_name.size() - n, n, suffix) == 0;
    };
    table_kind_t kind = ends_with(".rtbw") ? KIND_WDL : ends_with(".rtbz") ? KIND_DTZ : KIND_NONE;
    if (kind != KIND_NONE) *stem = file_name.substr(0, file_name.size() - 5);
    return kind;
}

// Why a table file cannot be handed to the library, or "" when it passes the
// checks that can be made without decoding it.
std::string file_problem(const fs::path& file, table_kind_t kind)
{
    std::error_code error;
    uintmax_t size = fs::file_size(file, error);
    if (error) return "cannot be read (" + error.message() + ")";
    if (size == 0) return "is empty";
    if (size < TABLE_UNIT + TABLE_CHECKSUM_BYTES || size % TABLE_UNIT != TABLE_CHECKSUM_BYTES)
        return "has " + std::to_string(size) + " bytes, which no table has (truncated?)";
    std::ifstream in(file, std::ios::binary);
    unsigned char magic[4] = { 0, 0, 0, 0 };
    if (!in.read(reinterpret_cast<char*>(magic), sizeof(magic))) return "cannot be read";
    const unsigned char* expected = kind == KIND_WDL ? WDL_MAGIC : DTZ_MAGIC;
    if (std::memcmp(magic, expected, sizeof(magic)) != 0)
        return kind == KIND_WDL ? "is not a WDL table (wrong magic number)" : "is not a DTZ table (wrong magic number)";
    return "";
}

#ifdef MOORVANTLE_SYZYGY_LIBRARY

// One folder of the path as the load sees it.
struct folder_scan_t {
    std::string              name;
    std::vector<std::string> problems;      // files refused, with why
    std::set<std::string>    wdl, dtz;      // table names (stems) with a good file of each kind
    std::string              files;         // every good file's name, size and time
    int                      largest = 0;
};

// Scans a folder for table files; false (with why) when it is no usable folder.
bool scan_folder(const std::string& name, folder_scan_t* scan, std::string* why)
{
    scan->name = name;
    if (name.size() > MAX_FOLDER_LENGTH) {
        *why = "the folder's name is too long (" + std::to_string(name.size()) + " characters, at most "
             + std::to_string(MAX_FOLDER_LENGTH) + ")";
        return false;
    }
    if (name.find('\0') != std::string::npos) {
        *why = "the folder's name holds a NUL character";
        return false;
    }
    std::error_code error;
    fs::file_status status = fs::status(name, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        *why = "cannot be read (" + error.message() + ")";
        return false;
    }
    if (!fs::exists(status)) {
        *why = "no such folder";
        return false;
    }
    if (!fs::is_directory(status)) {
        *why = "not a folder";
        return false;
    }
    fs::directory_iterator it(name, error);
    if (error) {
        *why = "cannot be listed (" + error.message() + ")";
        return false;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::string file_name = it->path().filename().string(), stem;
        table_kind_t kind = table_kind(file_name, &stem);
        if (kind == KIND_NONE) continue;
        int pieces = tablebase_name_pieces(stem);
        if (pieces == 0) continue;   // not a table's name: the library never opens it
        std::error_code kind_error;
        if (it->is_directory(kind_error)) continue;
        std::string problem = file_problem(it->path(), kind);
        if (!problem.empty()) {
            scan->problems.push_back(file_name + " " + problem);
            continue;
        }
        (kind == KIND_WDL ? scan->wdl : scan->dtz).insert(stem);
        std::error_code time_error;
        auto time = fs::last_write_time(it->path(), time_error).time_since_epoch().count();
        scan->files += file_name + " " + std::to_string(fs::file_size(it->path(), time_error)) + " "
                     + std::to_string(time) + "\n";
        if (pieces > scan->largest) scan->largest = pieces;
    }
    if (error) {
        *why = "cannot be listed (" + error.message() + ")";
        return false;
    }
    return true;
}

// The folder's own identity, so that two names of one folder count once.
std::string folder_identity(const std::string& name)
{
    std::error_code error;
    fs::path canonical = fs::canonical(name, error);
    return error ? name : canonical.string();
}

#endif

// The texts between the separators, blank ones left out.
std::vector<std::string> split_path(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = path.find(PATH_SEPARATOR, start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.pop_back();
        size_t first = part.find_first_not_of(" \t");
        if (first != std::string::npos) parts.push_back(part.substr(first));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

#ifdef MOORVANTLE_SYZYGY_LIBRARY

// The library's arguments for a position: its occupancy sets, side and
// en-passant square.
struct library_position_t {
    uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
    unsigned ep;
    bool     white_to_move;
};

library_position_t library_position(const position_t* pos)
{
    library_position_t p;
    p.white = pos->occupied[WHITE];
    p.black = pos->occupied[BLACK];
    p.kings = pos->occupied_by_type[KING];
    p.queens = pos->occupied_by_type[QUEEN];
    p.rooks = pos->occupied_by_type[ROOK];
    p.bishops = pos->occupied_by_type[BISHOP];
    p.knights = pos->occupied_by_type[KNIGHT];
    p.pawns = pos->occupied_by_type[PAWN];
    p.ep = pos->ep_square ? (unsigned)square_to_index64(pos->ep_square) : 0;
    p.white_to_move = pos->side_to_move == WHITE;
    return p;
}

tb_wdl_t wdl_of(unsigned result)
{
    return (tb_wdl_t)((int)result - 2);
}

// The root probe's verdicts on every legal move, under the lock.
bool probe_library_root(const position_t* pos, unsigned rule50, unsigned* result, unsigned* moves)
{
    library_position_t p = library_position(pos);
    std::lock_guard<std::mutex> guard(library_lock);
    *result = tb_probe_root(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, rule50, 0,
                            p.ep, p.white_to_move, moves);
    return *result != TB_RESULT_FAILED;
}

// Probes `count` positions of every table named, in its WDL table or, with
// dtz, through the root probe: random legal placements of its pieces, the
// same ones for the same seed.
void probe_tables(const std::set<std::string>& stems, int count, bool dtz, unsigned seed)
{
    std::mt19937 random(seed);
    for (const std::string& stem : stems) {
        for (int attempt = 0, probed = 0; attempt < 1000 * count && probed < count; ++attempt) {
            char board[64];
            std::memset(board, '.', sizeof(board));
            size_t v = stem.find('v');
            bool placed = true;
            for (size_t k = 0; k < stem.size() && placed; ++k) {
                if (k == v) continue;
                char piece = k < v ? stem[k] : (char)(stem[k] - 'A' + 'a');
                int square = (int)(random() % 64);
                bool pawn_edge = (piece == 'P' || piece == 'p') && (square < 8 || square >= 56);
                if (board[square] != '.' || pawn_edge) placed = false;
                else board[square] = piece;
            }
            if (!placed) continue;
            std::string fen;
            for (int rank = 7; rank >= 0; --rank) {
                for (int file = 0; file < 8; ++file) fen += board[rank * 8 + file];
                if (rank) fen += '/';
            }
            for (char digit = '8'; digit >= '1'; --digit) {   // runs of empty squares as digits
                std::string run(digit - '0', '.');
                for (size_t at; (at = fen.find(run)) != std::string::npos;) fen.replace(at, run.size(), 1, digit);
            }
            fen += " w - - 0 1";
            position_t pos;
            set_position(&pos, fen.c_str());
            if (position_problem(&pos)) continue;
            if (random() & 1) pos.side_to_move ^= 1;   // either side to move, where legal
            if (position_problem(&pos)) pos.side_to_move ^= 1;
            library_position_t p = library_position(&pos);
            ++probed;
            if (!dtz) {
                tb_probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, 0, 0, p.ep,
                             p.white_to_move);
                continue;
            }
            unsigned verdicts[TB_MAX_MOVES];
            tb_probe_root(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, 0, 0, p.ep,
                          p.white_to_move, verdicts);
        }
    }
}

// Our move word for a library move (from, to, promotion) among the legal ones.
move_t find_move(const move_t* legal, unsigned from, unsigned to, unsigned promotes)
{
    static const piece_type_t promoted[] = { NONE, QUEEN, ROOK, BISHOP, KNIGHT };
    piece_type_t promote = promotes < 5 ? promoted[promotes] : NONE;
    for (const move_t* m = legal; *m; ++m)
        if ((unsigned)square_to_index64(get_move_from(*m)) == from && (unsigned)square_to_index64(get_move_to(*m)) == to
            && get_move_promote(*m) == promote)
            return *m;
    return NO_MOVE;
}

#endif

} // namespace

int tablebase_name_pieces(const std::string& name)
{
    size_t v = name.find('v');
    if (v == std::string::npos) return 0;
    int strong = side_pieces(name.substr(0, v));
    int weak = side_pieces(name.substr(v + 1));
    if (strong < 0 || weak < 0 || strong + weak > TB_MAX_PIECES) return 0;
    return strong + weak;
}

std::string tablebase_file_problem(const std::string& path)
{
    std::string stem;
    table_kind_t kind = table_kind(fs::path(path).filename().string(), &stem);
    if (kind == KIND_NONE || tablebase_name_pieces(stem) == 0) return "is not named as a table";
    return file_problem(path, kind);
}

int tablebase_outcome(tb_wdl_t wdl, bool use_rule50)
{
    if (use_rule50) return wdl == TB_WDL_WIN ? 1 : wdl == TB_WDL_LOSS ? -1 : 0;
    return wdl > TB_WDL_DRAW ? 1 : wdl < TB_WDL_DRAW ? -1 : 0;
}

bool tablebases_built_in()
{
#ifdef MOORVANTLE_SYZYGY_LIBRARY
    return true;
#else
    return false;
#endif
}

int tablebase_pieces()
{
    return loaded_pieces.load(std::memory_order_relaxed);
}

tablebase_load_t load_tablebases(const std::string& path)
{
    tablebase_load_t load;
    std::vector<std::string> parts = split_path(path);
    if (parts.size() == 1 && parts[0] == "<empty>") parts.clear();
#ifdef MOORVANTLE_SYZYGY_LIBRARY
    std::lock_guard<std::mutex> guard(library_lock);
    // The library's own release (tb_free) cannot be followed by another
    // load, so it is never called: a new load replaces the tables, and until
    // then none is probed.
    loaded_pieces.store(0, std::memory_order_relaxed);
    if (parts.empty()) {
        load.messages.push_back("SyzygyPath: no tables in use");
        return load;
    }
    std::vector<std::string> usable, identities;
    std::string files;
    std::set<std::string> wdl, dtz;
    int largest = 0;
    for (const std::string& part : parts) {
        std::string shown = part.size() > 80 ? part.substr(0, 77) + "..." : part;
        std::string identity = folder_identity(part);
        bool repeated = false;
        for (const std::string& seen : identities) repeated = repeated || seen == identity;
        if (repeated) {
            load.messages.push_back("SyzygyPath: " + shown + " names a folder already in the path; it is read once");
            continue;
        }
        folder_scan_t scan;
        std::string why;
        if (!scan_folder(part, &scan, &why)) {
            load.messages.push_back("SyzygyPath: " + shown + ": " + why + "; it is not used");
            continue;
        }
        identities.push_back(identity);
        if (!scan.problems.empty()) {
            int named = 0;
            for (const std::string& problem : scan.problems)
                if (named++ < MAX_NAMED_PROBLEMS) load.messages.push_back("SyzygyPath: " + shown + ": " + problem);
            if (named > MAX_NAMED_PROBLEMS)
                load.messages.push_back("SyzygyPath: " + shown + ": " + std::to_string(named - MAX_NAMED_PROBLEMS)
                                        + " more files refused");
            load.messages.push_back("SyzygyPath: " + shown + " holds damaged tables; it is not used");
            continue;
        }
        if (scan.wdl.empty() && scan.dtz.empty()) {
            load.messages.push_back("SyzygyPath: " + shown + ": no table files there");
            continue;
        }
        for (const std::string& stem : scan.wdl) {
            if (wdl.count(stem)) load.messages.push_back("SyzygyPath: " + stem + ".rtbw is in more than one folder; the first is used");
            wdl.insert(stem);
        }
        for (const std::string& stem : scan.dtz) {
            if (dtz.count(stem)) load.messages.push_back("SyzygyPath: " + stem + ".rtbz is in more than one folder; the first is used");
            dtz.insert(stem);
        }
        if (scan.largest > largest) largest = scan.largest;
        usable.push_back(part);
        files += part + "\n" + scan.files;
    }
    std::string joined;
    for (const std::string& part : usable) joined += (joined.empty() ? "" : std::string(1, PATH_SEPARATOR)) + part;
    // The same files as the library holds already are not loaded again: GUIs
    // and match runners send the option before every game.
    bool same = !usable.empty() && files == library_files;
    if (same || (!usable.empty() && tb_init(joined.c_str()))) {
        // Only the WDL tables make a material probeable; the library counts its largest from them.
        if (!same) {
            library_files = files;
            library_pieces = (int)TB_LARGEST;
            library_wdl = wdl;
            library_dtz = dtz;
            // Every WDL table opened now, on one thread: the library opens a
            // table at its first probe, and search threads that probe a table
            // at once for the first time lose memory there.
            probe_tables(wdl, 1, false, 1);
        }
        largest = library_pieces;
        load.wdl_tables = (int)wdl.size();
        load.dtz_tables = (int)dtz.size();
        load.largest = largest;
    } else if (!usable.empty()) {
        load.messages.push_back("SyzygyPath: the probing library refused the tables");
        library_files.clear();
    }
    if (load.wdl_tables == 0) load.largest = 0;
    loaded_pieces.store(load.largest, std::memory_order_relaxed);
    load.messages.push_back("SyzygyPath: " + std::to_string(load.wdl_tables) + " tables found (" +
                            std::to_string(load.dtz_tables) + " with DTZ), largest " + std::to_string(load.largest) +
                            " pieces");
    return load;
#else
    (void)parts;
    load.messages.push_back("SyzygyPath: this build reads no tables (built without the Syzygy probing library)");
    return load;
#endif
}

bool probe_sample_of_tables(int wdl_probes, int dtz_probes)
{
#ifdef MOORVANTLE_SYZYGY_LIBRARY
    std::lock_guard<std::mutex> guard(library_lock);
    if (loaded_pieces.load(std::memory_order_relaxed) == 0) return true;
    int tables = (int)(library_wdl.size() + library_dtz.size());
    int share = tables ? MAX_TRIAL_PROBES / tables : 0;
    probe_tables(library_wdl, std::max(MIN_TRIAL_PROBES, std::min(wdl_probes, share)), false, 2);
    probe_tables(library_dtz, std::max(MIN_TRIAL_PROBES, std::min(dtz_probes, share)), true, 3);
#else
    (void)wdl_probes;
    (void)dtz_probes;
#endif
    return true;
}

bool tablebase_files_loaded(const std::string& path)
{
#ifdef MOORVANTLE_SYZYGY_LIBRARY
    std::vector<std::string> parts = split_path(path);
    std::string files;
    std::vector<std::string> identities;
    for (const std::string& part : parts) {
        std::string identity = folder_identity(part);
        if (std::find(identities.begin(), identities.end(), identity) != identities.end()) continue;
        folder_scan_t scan;
        std::string why;
        if (!scan_folder(part, &scan, &why) || !scan.problems.empty() || (scan.wdl.empty() && scan.dtz.empty()))
            continue;
        identities.push_back(identity);
        files += part + "\n" + scan.files;
    }
    std::lock_guard<std::mutex> guard(library_lock);
    return !files.empty() && files == library_files && loaded_pieces.load(std::memory_order_relaxed) > 0;
#else
    (void)path;
    return false;
#endif
}

bool probe_wdl(const position_t* pos, tb_wdl_t* wdl)
{
#ifdef MOORVANTLE_SYZYGY_LIBRARY
    MV_HOT_ASSERT(pos->fifty_move_counter == 0 && pos->castle_rights == 0);
    if (!tables_may_hold(pos, tablebase_pieces())) return false;
    library_position_t p = library_position(pos);
    unsigned result = tb_probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, 0, 0,
                                   p.ep, p.white_to_move);
    if (result == TB_RESULT_FAILED) return false;
    *wdl = wdl_of(result);
    return true;
#else
    (void)pos;
    (void)wdl;
    return false;
#endif
}

bool probe_root(const position_t* pos, bool use_rule50, tablebase_root_move_t* moves, int* count)
{
    *count = 0;
#ifdef MOORVANTLE_SYZYGY_LIBRARY
    if (!tables_may_hold(pos, tablebase_pieces())) return false;
    position_t copy;
    copy_position(&copy, pos);
    move_t legal[MAX_MOVES];
    int legal_count = generate_legal_moves(&copy, legal);
    if (legal_count == 0) return false;
    unsigned result, verdicts[TB_MAX_MOVES];
    unsigned rule50 = use_rule50 ? (unsigned)pos->fifty_move_counter : 0;
    if (!probe_library_root(pos, rule50, &result, verdicts)) return false;
    if (result == TB_RESULT_CHECKMATE || result == TB_RESULT_STALEMATE) return false;
    int n = 0;
    for (int k = 0; k < TB_MAX_MOVES && verdicts[k] != TB_RESULT_FAILED; ++k) {
        move_t m = find_move(legal, TB_GET_FROM(verdicts[k]), TB_GET_TO(verdicts[k]), TB_GET_PROMOTES(verdicts[k]));
        if (!m || n >= MAX_MOVES - 1) return false;
        moves[n++] = tablebase_root_move_t{ m, wdl_of(TB_GET_WDL(verdicts[k])), (int)TB_GET_DTZ(verdicts[k]) };
    }
    // Every legal move must have its verdict, or the ranking could drop the best one.
    if (n != legal_count) return false;
    *count = n;
    return true;
#else
    (void)pos;
    (void)use_rule50;
    (void)moves;
    return false;
#endif
}

bool probe_position(const position_t* pos, tb_wdl_t* wdl, int* dtz)
{
#ifdef MOORVANTLE_SYZYGY_LIBRARY
    if (!tables_may_hold(pos, tablebase_pieces())) return false;
    unsigned result, verdicts[TB_MAX_MOVES];
    if (!probe_library_root(pos, (unsigned)pos->fifty_move_counter, &result, verdicts)) return false;
    if (result == TB_RESULT_CHECKMATE || result == TB_RESULT_STALEMATE) return false;
    *wdl = wdl_of(TB_GET_WDL(result));
    *dtz = (int)TB_GET_DTZ(result);
    return true;
#else
    (void)pos;
    (void)wdl;
    (void)dtz;
    return false;
#endif
}
