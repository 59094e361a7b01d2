#include "frontend/datagen.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/assertions.h"
#include "board/hash.h"
#include "board/text.h"
#include "eval/eval.h"
#include "eval/training_data.h"
#include "frontend/input.h"
#include "frontend/platform.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "notation/format.h"
#include "search/deepening.h"
#include "search/search.h"
#include "search/search_settings.h"
#include "search/strength.h"
#include "engine/engine.h"
#include "search/trans_table.h"

namespace {

constexpr int OPENING_SCORE_LIMIT   = 600;    // a random opening scored beyond it is thrown away
constexpr int WIN_ADJUDICATE_SCORE  = 2500;
constexpr int WIN_ADJUDICATE_PLIES  = 4;
constexpr int DRAW_ADJUDICATE_SCORE = 10;
constexpr int DRAW_ADJUDICATE_PLIES = 8;
constexpr int DRAW_ADJUDICATE_FROM  = 80;     // ply
constexpr int MAX_GAME_PLIES        = 400;
constexpr int MAX_DATAGEN_THREADS   = 256;
constexpr int OPENING_ATTEMPTS      = 1000;   // openings tried for one game before its number is given up
constexpr int POLL_MILLISECONDS     = 50;
constexpr uint64_t GENFENS_MAX_COUNT = 10000000;
constexpr int GENFENS_ATTEMPTS      = 100;    // tries per position asked for before giving up
constexpr int FENS_LINE_SIZE        = 4096;   // a book line's buffer: 4095 characters, as in the console
constexpr int GENFENS_START_PLIES   = 8;      // random plies from the initial position (plus 0 or 1)
constexpr int GENFENS_BOOK_PLIES    = 2;      // and from a book position (plus 0 or 1)
constexpr int GENFENS_NODES         = 1000;   // the balance check's search
constexpr int GENFENS_SCORE_LIMIT   = 300;

struct datagen_run_t {
    const datagen_settings_t* settings;
    search_options_t          options;
    transposition_table_t*    table;   // the games' engines share it
    std::FILE*                file;
    std::mutex                file_lock;
    std::atomic<bool>         stop{ false };
    std::atomic<uint64_t>     next_game{ 0 };
    std::atomic<uint64_t>     games{ 0 };
    std::atomic<uint64_t>     positions{ 0 };
    std::atomic<bool>         write_failed{ false };
    int                       write_error = 0;        // errno of the failed write
    bool                      stop_at_end_of_input = true;
};

// The options the games' searches run with (datagen's and genfens's): the
// engine's, at full strength (the data is the full strength's whatever level
// the engine plays at), with a single line, and without endgame tables, so
// that the games are labelled and the openings screened by the search alone.
search_options_t game_options(const search_options_t& options)
{
    search_options_t own = options;
    own.multipv = 1;
    own.limit_strength = false;
    own.skill_level = STRENGTH_MAX_SKILL;
    own.syzygy_probe_limit = 0;
    return own;
}

struct game_record_t {
    training_record_t records[MAX_GAME_PLIES];
    int               count;
};

// Plays `plies` random legal moves on pos, drawn by the generator state;
// false when they end the game.
bool play_random_plies(position_t* pos, uint64_t state, int plies)
{
    for (int ply = 0; ply < plies; ++ply) {
        move_t moves[MAX_MOVES];
        int count = generate_legal_moves(pos, moves);
        if (count == 0) return false;
        state = mix64(state);
        undo_record_t undo;
        do_move(pos, moves[state % (uint64_t)count], &undo);
        if (is_draw(pos)) return false;
    }
    return has_legal_move(pos);
}

// The back rank of Chess960 start number 0..959 (files a..h, upper case):
// the bishops on a light and a dark square, the queen, then the knights on
// the squares left, and rook, king, rook on the last three.
void chess960_back_rank(uint64_t number, char rank[8])
{
    static const int KNIGHT_PLACES[10][2] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 4 }, { 1, 2 },
                                              { 1, 3 }, { 1, 4 }, { 2, 3 }, { 2, 4 }, { 3, 4 } };
    for (int file = 0; file < 8; ++file) rank[file] = ' ';
    rank[2 * (number % 4) + 1] = 'B';
    number /= 4;
    rank[2 * (number % 4)] = 'B';
    number /= 4;
    auto place = [rank](int nth_free, char piece) {
        for (int file = 0; file < 8; ++file)
            if (rank[file] == ' ' && nth_free-- == 0) {
                rank[file] = piece;
                return;
            }
    };
    place((int)(number % 6), 'Q');
    number /= 6;
    const int* knights = KNIGHT_PLACES[number % 10];
    place(knights[1], 'N');   // the later square first, so that the earlier one's count stays
    place(knights[0], 'N');
    place(0, 'R');
    place(0, 'K');
    place(0, 'R');
}

// The FEN of a Chess960 start with White's back rank of number `white` and
// Black's of `black` (the same number: Chess960; others: double Chess960), its
// rights in Shredder-FEN, which names each rook's file.
std::string chess960_start_fen(uint64_t white, uint64_t black)
{
    char ranks[2][8];
    chess960_back_rank(white, ranks[WHITE]);
    chess960_back_rank(black, ranks[BLACK]);
    std::string fen(ranks[BLACK], 8);
    for (char& c : fen) c = (char)std::tolower((unsigned char)c);
    fen += "/pppppppp/8/8/8/8/PPPPPPPP/" + std::string(ranks[WHITE], 8) + " w ";
    for (color_t color = WHITE; color <= BLACK; ++color)
        for (int file = 7; file >= 0; --file)
            if (ranks[color][file] == 'R') fen += (char)((color == WHITE ? 'A' : 'a') + file);
    return fen + " - 0 1";
}

// Plays the random opening of try `attempt` at game `index`, from the start
// kind's position (a Chess960 one drawn by the same generator state); false
// when it ended the game.
bool play_opening(position_t* pos, uint64_t seed, uint64_t index, uint64_t attempt, int plies, int start)
{
    uint64_t state = mix64(seed ^ mix64(index));
    if (attempt) state = mix64(state ^ mix64(attempt));
    if (start == DATAGEN_STANDARD_START) {
        set_position(pos, START_FEN);
    } else {
        uint64_t white = (state >> 8) % 960;
        uint64_t black = start == DATAGEN_DOUBLE_CHESS960_START ? (state >> 24) % 960 : white;
        set_position(pos, chess960_start_fen(white, black).c_str());
        state = mix64(state);
    }
    return play_random_plies(pos, state, plies);
}

// Searches the root's position with the node limit; the score is the side to move's.
void search_position(datagen_run_t* run, root_data_t* root, const position_t* pos)
{
    init_search_data(root);
    copy_position(&root->root_pos, pos);
    go_request_t go{};
    go.node_limit = (uint64_t)run->settings->nodes;
    decide_search_settings(root, &run->options, run->options.network, nullptr, &go);
    deepening_search(root, nullptr);
}

// One game: its records, with the result filled in. false when the game was
// dropped (a bad opening, or the run stopped).
bool play_game(datagen_run_t* run, engine_t* engine, uint64_t index, uint64_t attempt, game_record_t* game)
{
    root_data_t* root = &engine->root_data;
    const datagen_settings_t& settings = *run->settings;
    position_t pos;
    game->count = 0;
    if (!play_opening(&pos, settings.seed, index, attempt, settings.random_plies, settings.start)) return false;
    // Each game's searches learn from that game alone: with one game at a
    // time the table is cleared too, so that a game plays the same whatever
    // games came before it in this run (a resumed run repeats none).
    forget_search_memory(engine);
    if (settings.threads == 1) {
        clear_transposition_table(run->table);
        set_transposition_age(run->table, 0);
    }
    int result = -1;
    int win_plies = 0, win_sign = 0, draw_plies = 0;
    for (int ply = settings.random_plies;; ++ply) {
        search_position(run, root, &pos);
        if (run->stop.load()) return false;
        move_t best = root->best_move;
        if (best == NO_MOVE) return false;
        int score = root->best_score;
        int white_score = pos.side_to_move == WHITE ? score : -score;
        if (ply == settings.random_plies && (white_score > OPENING_SCORE_LIMIT || white_score < -OPENING_SCORE_LIMIT))
            return false;
        bool mate_score = score > MATE_BOUND || score < -MATE_BOUND;
        if (!pos.is_check && get_move_capture(best) == EMPTY && !get_move_promote(best) && !mate_score
            && game->count < MAX_GAME_PLIES)
            game->records[game->count++] = pack_training_record(&pos, white_score, RESULT_DRAW, ply);

        int sign = white_score >= WIN_ADJUDICATE_SCORE ? 1 : white_score <= -WIN_ADJUDICATE_SCORE ? -1 : 0;
        win_plies = sign != 0 && sign == win_sign ? win_plies + 1 : sign != 0 ? 1 : 0;
        win_sign = sign;
        if (win_plies >= WIN_ADJUDICATE_PLIES) {
            result = sign > 0 ? RESULT_WHITE_WINS : RESULT_BLACK_WINS;
            break;
        }
        bool level = white_score <= DRAW_ADJUDICATE_SCORE && white_score >= -DRAW_ADJUDICATE_SCORE;
        draw_plies = level && ply >= DRAW_ADJUDICATE_FROM ? draw_plies + 1 : 0;
        if (draw_plies >= DRAW_ADJUDICATE_PLIES || ply + 1 >= MAX_GAME_PLIES) {
            result = RESULT_DRAW;
            break;
        }

        undo_record_t undo;
        do_move(&pos, best, &undo);
        if (!has_legal_move(&pos)) {
            result = !pos.is_check ? RESULT_DRAW : pos.side_to_move == WHITE ? RESULT_BLACK_WINS : RESULT_WHITE_WINS;
            break;
        }
        if (is_draw(&pos)) {
            result = RESULT_DRAW;
            break;
        }
    }
    for (int i = 0; i < game->count; ++i) set_training_result(&game->records[i], result);
    return true;
}

bool targets_reached(const datagen_run_t* run)
{
    const datagen_settings_t& s = *run->settings;
    return (s.positions && run->positions.load() >= s.positions) || (s.games && run->games.load() >= s.games);
}

// Each game searches on a worker thread of its own, with an engine of its own
// and one search thread. Each worker (numbered from 1) counts its table
// probes in a block of its own: workers sharing one block would write the
// same cache line on every probe.
//
// Game number i is the i-th game of the file: its openings are tried in turn
// until one gives a game with records, so that a run resumed on a file of i
// games goes on with game i, and the games of a resumed run are those of one
// run that was never stopped.
void datagen_worker(datagen_run_t* run, int worker)
{
    use_transposition_counters(worker);
    auto engine = std::make_unique<engine_t>();
    init_engine(engine.get(), run->table);
    root_data_t* root = &engine->root_data;
    auto game = std::make_unique<game_record_t>();
    while (!run->stop.load()) {
        uint64_t index = run->next_game.fetch_add(1);
        bool played = false;
        for (uint64_t attempt = 0; !played && attempt < OPENING_ATTEMPTS && !run->stop.load(); ++attempt)
            played = play_game(run, engine.get(), index, attempt, game.get()) && game->count > 0;
        if (!played) continue;
        std::lock_guard<std::mutex> guard(run->file_lock);
        if (run->stop.load() && targets_reached(run)) break;   // the target was reached while this game ran
        errno = 0;
        size_t written = std::fwrite(game->records, TRAINING_RECORD_BYTES, (size_t)game->count, run->file);
        if (written != (size_t)game->count || std::fflush(run->file) != 0) {
            run->write_error = errno;
            run->write_failed.store(true);
            run->stop.store(true);
            break;
        }
        run->positions.fetch_add((uint64_t)game->count);
        run->games.fetch_add(1);
        if (targets_reached(run)) run->stop.store(true);
    }
    root->stop.store(true);
}

// Cuts a partial record off the end of an existing file; *size: its size
// after. False, with the reason, when the file is no regular file (a folder,
// a device, a pipe) or cannot be sized or cut.
bool keep_whole_records(const char* path, bool uci, uintmax_t* size, std::string* why)
{
    *size = 0;
    path_kind_t kind = path_kind(path);
    if (kind == PATH_ABSENT) return true;
    if (kind != PATH_REGULAR) {
        *why = path_kind_words(kind);
        return false;
    }
    std::error_code error;
    uintmax_t bytes = std::filesystem::file_size(path, error);
    if (error) {
        *why = "cannot be sized: " + error.message();
        return false;
    }
    uintmax_t whole = bytes - bytes % TRAINING_RECORD_BYTES;
    *size = whole;
    if (whole == bytes) return true;
    std::filesystem::resize_file(path, whole, error);
    std::printf("%s%s ended in a partial record: %ju bytes cut off\n", uci ? "info string datagen " : "datagen: ", path,
                bytes - whole);
    if (error) *why = "cannot be cut back to whole records: " + error.message();
    return !error;
}

// The games of a file the run appends to (starts_new_game), so that it goes
// on from the game after them; malformed records are passed over.
uint64_t games_in_file(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return 0;
    uint64_t games = 0;
    int last_ply = -1, last_result = -1;
    training_record_t record;
    training_sample_t sample;
    while (std::fread(record.bytes, TRAINING_RECORD_BYTES, 1, file) == 1) {
        if (!unpack_training_record(record, &sample)) continue;
        if (starts_new_game(last_ply, last_result, sample)) ++games;
        last_ply = sample.ply;
        last_result = sample.result;
    }
    std::fclose(file);
    return games;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_progress(const datagen_run_t* run, double seconds, const char* word)
{
    const datagen_settings_t& s = *run->settings;
    uint64_t positions = run->positions.load(), games = run->games.load();
    double rate = seconds > 0 ? positions / seconds : 0;
    double left = -1;
    if (s.positions && rate > 0) left = (double)(s.positions > positions ? s.positions - positions : 0) / rate;
    else if (s.games && games) left = seconds * (double)(s.games > games ? s.games - games : 0) / (double)games;
    std::printf("info string datagen %s games %" PRIu64 " positions %" PRIu64 " time %.0f positions/s %.0f", word,
                games, positions, seconds, rate);
    if (left >= 0) std::printf(" left %.0f", left);
    std::printf("\n");
}

// The controller's input check: "stop" and "quit" end the run ("quit" is kept
// for the command loop), "isready" is answered, anything else waits its turn.
// The end of input ends it too (the GUI or the person is gone), as it ends a
// search, unless the run was told to go on to its target whatever the input.
void poll_datagen_input(datagen_run_t* run)
{
    std::string line;
    if (run->stop_at_end_of_input && input_ended(standard_input())) run->stop.store(true);
    while (poll_line(standard_input(), &line)) {
        const char* text = skip_space(line.c_str());
        if (begins_with(text, "stop")) run->stop.store(true);
        else if (begins_with(text, "isready")) std::printf("readyok\n");
        else {
            if (begins_with(text, "quit")) run->stop.store(true);
            defer_line(standard_input(), line);
        }
    }
}

// A count in low .. high; a number beyond 64 bits is out of range, not
// the largest one.
bool read_count(const char** p, uint64_t* value, uint64_t low, uint64_t high)
{
    const char* start = skip_space(*p);
    if (*start < '0' || *start > '9') return false;
    char* end;
    errno = 0;
    unsigned long long v = std::strtoull(start, &end, 10);
    if (*end && *end != ' ' && *end != '\t') return false;
    if (errno == ERANGE || v < low || v > high) return false;
    *value = v;
    *p = end;
    return true;
}

} // namespace

bool read_datagen_arguments(const char* args, datagen_settings_t* s)
{
    const char* p = skip_space(args);
    while (*p) {
        const char* word = p;
        p = skip_token(p);
        std::string name(word, p);
        uint64_t value = 0;
        bool ok = true;
        if (name == "out") {
            const char* start = skip_space(p);
            const char* end = skip_token(start);
            size_t length = (size_t)(end - start);
            ok = length > 0 && length < DATAGEN_PATH_SIZE;
            if (ok) {
                std::memcpy(s->out, start, length);
                s->out[length] = '\0';
            }
            p = end;
        } else if (name == "positions") { ok = read_count(&p, &value, 0, UINT64_MAX / 2); s->positions = value; s->games = 0; }
        else if (name == "games")       { ok = read_count(&p, &value, 0, UINT64_MAX / 2); s->games = value; s->positions = 0; }
        else if (name == "nodes")       { ok = read_count(&p, &value, 1, 100000000); s->nodes = (int)value; }
        else if (name == "threads")     { ok = read_count(&p, &value, 1, MAX_DATAGEN_THREADS); s->threads = (int)value; }
        else if (name == "random")      { ok = read_count(&p, &value, 0, 40); s->random_plies = (int)value; }
        else if (name == "seed")        { ok = read_count(&p, &value, 0, UINT64_MAX); s->seed = value; }
        else if (name == "report")      { ok = read_count(&p, &value, 1, 86400); s->report_seconds = (int)value; }
        else if (name == "frc")         { s->start = DATAGEN_CHESS960_START; }
        else if (name == "dfrc")        { s->start = DATAGEN_DOUBLE_CHESS960_START; }
        else {
            std::printf("datagen: unknown word '%s' (positions, games, nodes, threads, random, seed, out, report, frc, "
                        "dfrc)\n",
                        name.c_str());
            return false;
        }
        if (!ok) {
            std::printf("datagen: '%s' needs a value in range\n", name.c_str());
            return false;
        }
        p = skip_space(p);
    }
    return true;
}

bool run_datagen(const datagen_settings_t& settings, const search_options_t& options, transposition_table_t* table,
                 bool uci, bool stop_at_end_of_input)
{
    uintmax_t start_size = 0;
    std::string why;
    if (!keep_whole_records(settings.out, uci, &start_size, &why)) {
        std::printf("info string datagen cannot write to %s: it %s\n", settings.out, why.c_str());
        return false;
    }
    std::FILE* file = std::fopen(settings.out, "ab");
    if (!file) {
        std::printf("info string datagen cannot open %s for appending: %s\n", settings.out, std::strerror(errno));
        return false;
    }
    // Unbuffered: each game's records go to the system in one write, so that
    // a kill leaves whole games (a buffered stream writes a game in pieces).
    std::setvbuf(file, nullptr, _IONBF, 0);
    uint64_t games_before = start_size ? games_in_file(settings.out) : 0;
    if (games_before)
        std::printf("%s%s holds %" PRIu64 " games: going on from game %" PRIu64 "\n",
                    uci ? "info string datagen " : "datagen: ", settings.out, games_before, games_before + 1);
    datagen_run_t run;
    run.next_game.store(games_before);
    run.stop_at_end_of_input = stop_at_end_of_input;
    run.settings = &settings;
    run.options = game_options(options);
    run.options.info_strings = false;
    run.table = table;
    run.file = file;
    static const char* const START_WORDS[] = { "", " frc", " dfrc" };
    std::printf("info string datagen writing to %s: nodes %d threads %d random %d seed %" PRIu64 "%s\n", settings.out,
                settings.nodes, settings.threads, settings.random_plies, settings.seed, START_WORDS[settings.start]);
    watch_interrupts();
    use_table_layout_of(run.table, run.options.search_kind);   // the games' searches share the table
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < settings.threads; ++i) workers.emplace_back(datagen_worker, &run, i + 1);
    double next_report = settings.report_seconds;
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MILLISECONDS));
        if (interrupt_requested()) run.stop.store(true);
        poll_datagen_input(&run);
        if (run.stop.load()) break;
        double seconds = seconds_since(start);
        if (seconds >= next_report) {
            print_progress(&run, seconds, "progress");
            next_report += settings.report_seconds;
        }
    }
    for (std::thread& worker : workers) worker.join();
    stop_watching_interrupts();
    std::fclose(file);
    if (run.write_failed.load()) {
        // The game that could not be written may have left part of its
        // records: the file is cut back to the games counted, so that the
        // count reported is what the file holds.
        std::error_code error;
        std::filesystem::resize_file(settings.out, start_size + run.positions.load() * TRAINING_RECORD_BYTES, error);
    }
    print_progress(&run, seconds_since(start), "done");
    if (run.write_failed.load())
        std::printf("info string datagen could not write to %s: %s; stopped\n", settings.out,
                    run.write_error ? std::strerror(run.write_error) : "write failed");
    return !run.write_failed.load();
}

namespace {

// The playable positions of a book, one FEN or EPD line each; false (with a
// message) when the file is no regular file, cannot be opened or holds no
// playable position. Lines that are no playable position, or longer than a
// line may be, are skipped and summed up in one message, with the first's
// line number and reason.
bool read_book(const std::string& book, std::vector<std::string>* starts)
{
    path_kind_t kind = path_kind(book.c_str());
    if (kind == PATH_DIRECTORY || kind == PATH_OTHER) {
        std::printf("info string genfens book %s is not a regular file (%s)\n", book.c_str(),
                    kind == PATH_DIRECTORY ? "a directory" : "a device, pipe or socket");
        return false;
    }
    std::FILE* file = std::fopen(book.c_str(), "r");
    if (!file) {
        std::printf("info string genfens cannot open %s: %s\n", book.c_str(), std::strerror(errno));
        return false;
    }
    char line[FENS_LINE_SIZE];
    char reason[256] = "";
    char first_reason[256] = "";
    position_t check;
    uint64_t number = 0, bad = 0, first_bad = 0;
    capture_warnings(reason, sizeof(reason));
    while (std::fgets(line, sizeof(line), file)) {
        ++number;
        size_t length = std::strlen(line);
        bool whole = length > 0 && line[length - 1] == '\n';
        if (!whole && !std::feof(file)) {
            // Longer than a line may be: the rest is skipped with it, never read as a line of its own.
            int c;
            while ((c = std::fgetc(file)) != EOF && c != '\n') {}
            std::snprintf(reason, sizeof(reason), "longer than %d characters", FENS_LINE_SIZE - 1);
        } else {
            line[std::strcspn(line, "\r\n")] = '\0';
            const char* text = skip_space(line);
            if (!*text) continue;
            reason[0] = '\0';
            if (load_playable_position(&check, text, nullptr)) {
                starts->emplace_back(text);
                continue;
            }
            if (!reason[0]) std::snprintf(reason, sizeof(reason), "no playable position");
        }
        if (bad++ == 0) {
            first_bad = number;
            std::snprintf(first_reason, sizeof(first_reason), "%s", reason);
        }
    }
    capture_warnings(nullptr, 0);
    bool read_error = std::ferror(file);
    std::fclose(file);
    if (read_error) {
        std::printf("info string genfens cannot read %s\n", book.c_str());
        return false;
    }
    if (bad)
        std::printf("info string genfens book %s: %" PRIu64 " of %" PRIu64 " lines skipped (the first, line %" PRIu64
                    ": %s)\n",
                    book.c_str(), bad, number, first_bad, first_reason);
    if (starts->empty()) {
        std::printf("info string genfens found no playable position in %s\n", book.c_str());
        return false;
    }
    return true;
}

} // namespace

bool handle_genfens_command(engine_t* engine, const char* args)
{
    const char* p = skip_space(args);
    uint64_t count = 0, seed = 0;
    std::string book;
    bool ok = read_count(&p, &count, 1, GENFENS_MAX_COUNT);
    p = skip_space(p);
    if (ok && begins_with(p, "seed")) {
        p += 4;
        ok = read_count(&p, &seed, 0, UINT64_MAX);
    } else {
        ok = false;
    }
    p = skip_space(p);
    if (ok && begins_with(p, "book")) {
        const char* start = skip_space(p + 4);
        const char* end = skip_token(start);
        book.assign(start, end);
        ok = !book.empty();
    } else {
        ok = false;
    }
    // "frc" or "dfrc" after "book None": the games start from Chess960 positions.
    enum { STANDARD_START, CHESS960_START, DOUBLE_CHESS960_START } start_kind = STANDARD_START;
    if (ok) {
        const char* word = skip_space(skip_token(skip_space(p + 4)));
        if (begins_with(word, "frc") && (!word[3] || is_space(word[3]))) start_kind = CHESS960_START;
        if (begins_with(word, "dfrc") && (!word[4] || is_space(word[4]))) start_kind = DOUBLE_CHESS960_START;
    }
    if (!ok) {
        std::printf("info string genfens needs: genfens N seed S book <None|file> (N from 1 to %d, S from 0 to "
                    "18446744073709551615)\n",
                    (int)GENFENS_MAX_COUNT);
        return false;
    }
    // The book's playable positions, or the initial position alone.
    std::vector<std::string> starts;
    bool from_book = book != "None" && book != "none";
    if (from_book && !read_book(book, &starts)) return false;
    // Its searches run on the calling thread with an engine of their own, one thread.
    auto own = std::make_unique<engine_t>();
    init_engine(own.get(), engine->root_data.table);
    root_data_t* root = &own->root_data;
    datagen_settings_t settings{};
    settings.nodes = GENFENS_NODES;
    datagen_run_t run;
    run.settings = &settings;
    run.options = game_options(engine->options);
    run.table = engine->root_data.table;
    uint64_t printed = 0;
    for (uint64_t attempt = 0; printed < count && attempt < count * GENFENS_ATTEMPTS; ++attempt) {
        uint64_t state = mix64(seed ^ mix64(attempt));
        position_t pos;
        int plies;
        if (from_book) {
            load_playable_position(&pos, starts[state % starts.size()].c_str(), nullptr);
            plies = GENFENS_BOOK_PLIES + (int)((state >> 32) % 2);
        } else if (start_kind != STANDARD_START) {
            // As from a book of Chess960 starts.
            uint64_t white = (state >> 8) % 960;
            uint64_t black = start_kind == DOUBLE_CHESS960_START ? (state >> 24) % 960 : white;
            set_position(&pos, chess960_start_fen(white, black).c_str());
            plies = GENFENS_BOOK_PLIES + (int)((state >> 32) % 2);
        } else {
            set_position(&pos, START_FEN);
            plies = GENFENS_START_PLIES + (int)((state >> 32) % 2);
        }
        if (!play_random_plies(&pos, mix64(state), plies) || pos.is_check) continue;
        search_position(&run, root, &pos);
        if (root->best_score > GENFENS_SCORE_LIMIT || root->best_score < -GENFENS_SCORE_LIMIT) continue;
        char fen[FEN_BUFFER_SIZE];
        position_to_fen_str(&pos, fen);
        std::printf("info string genfens %s\n", fen);
        ++printed;
    }
    if (printed < count) std::printf("info string genfens found only %" PRIu64 " balanced positions\n", printed);
    return printed == count;
}

bool handle_datagen_command(engine_t* engine, const char* args, bool uci, bool to_target_whatever_the_input)
{
    datagen_settings_t settings{};
    settings.positions = 100000;
    settings.nodes = 5000;
    settings.threads = 1;
    settings.random_plies = 8;
    settings.seed = 1;
    settings.report_seconds = 10;
    std::snprintf(settings.out, sizeof(settings.out), "%s", "datagen.bin");
    if (!read_datagen_arguments(args, &settings)) return false;
    bool unlimited = !settings.positions && !settings.games;
    return run_datagen(settings, engine->options, engine->root_data.table, uci,
                       unlimited || !to_target_whatever_the_input);
}
