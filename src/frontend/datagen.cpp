#include "frontend/datagen.h"

#include <atomic>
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

#include "board/text.h"
#include "eval/eval.h"
#include "eval/training_data.h"
#include "frontend/console.h"
#include "frontend/input.h"
#include "frontend/moorvantle.h"
#include "frontend/platform.h"
#include "moves/move.h"
#include "moves/move_generation.h"
#include "notation/format.h"
#include "search/deepening.h"
#include "search/search.h"
#include "search/threads.h"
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
constexpr int POLL_MILLISECONDS     = 50;
constexpr uint64_t GENFENS_MAX_COUNT = 10000000;
constexpr int GENFENS_ATTEMPTS      = 100;    // tries per position asked for before giving up
constexpr int GENFENS_START_PLIES   = 8;      // random plies from the initial position (plus 0 or 1)
constexpr int GENFENS_BOOK_PLIES    = 2;      // and from a book position (plus 0 or 1)
constexpr int GENFENS_NODES         = 1000;   // the balance check's search
constexpr int GENFENS_SCORE_LIMIT   = 300;

struct datagen_run_t {
    const datagen_settings_t* settings;
    search_options_t          options;
    std::FILE*                file;
    std::mutex                file_lock;
    std::atomic<bool>         stop{ false };
    std::atomic<uint64_t>     next_game{ 0 };
    std::atomic<uint64_t>     games{ 0 };
    std::atomic<uint64_t>     positions{ 0 };
    std::atomic<bool>         write_failed{ false };
};

uint64_t mix64(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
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

// Plays the random opening of game `index`; false when it ended the game.
bool play_opening(position_t* pos, uint64_t seed, uint64_t index, int plies)
{
    set_position(pos, START_FEN);
    return play_random_plies(pos, mix64(seed ^ mix64(index)), plies);
}

// Searches the root's position with the node limit; the score is the side to move's.
void search_position(datagen_run_t* run, root_data_t* root, const position_t* pos)
{
    init_search_data(root);
    copy_position(&root->root_pos, pos);
    root->options = run->options;
    root->node_limit = (uint64_t)run->settings->nodes;
    root->depth_limit = 0;
    deepening_search(root, nullptr);
}

// One game: its records, with the result filled in. false when the game was
// dropped (a bad opening, or the run stopped).
bool play_game(datagen_run_t* run, root_data_t* root, uint64_t index, game_record_t* game)
{
    const datagen_settings_t& settings = *run->settings;
    position_t pos;
    game->count = 0;
    if (!play_opening(&pos, settings.seed, index, settings.random_plies)) return false;
    forget_search_memory(root);   // each game's searches learn from that game alone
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
        bool mate_score = score > TABLE_MATE_BOUND || score < -TABLE_MATE_BOUND;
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
    for (int i = 0; i < game->count; ++i) game->records[i].bytes[26] = (uint8_t)result;
    return true;
}

bool targets_reached(const datagen_run_t* run)
{
    const datagen_settings_t& s = *run->settings;
    return (s.positions && run->positions.load() >= s.positions) || (s.games && run->games.load() >= s.games);
}

void datagen_worker(datagen_run_t* run)
{
    auto root = std::make_unique<root_data_t>();
    auto game = std::make_unique<game_record_t>();
    while (!run->stop.load()) {
        uint64_t index = run->next_game.fetch_add(1);
        if (!play_game(run, root.get(), index, game.get())) continue;
        std::lock_guard<std::mutex> guard(run->file_lock);
        if (run->stop.load() && targets_reached(run)) break;   // the target was reached while this game ran
        size_t written = std::fwrite(game->records, TRAINING_RECORD_BYTES, (size_t)game->count, run->file);
        if (written != (size_t)game->count || std::fflush(run->file) != 0) {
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

// Cuts a partial record off the end of an existing file; false when the file cannot be sized.
bool keep_whole_records(const char* path, bool uci)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return true;
    uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return false;
    uintmax_t whole = size - size % TRAINING_RECORD_BYTES;
    if (whole == size) return true;
    std::filesystem::resize_file(path, whole, error);
    std::printf("%s%s ended in a partial record: %ju bytes cut off\n", uci ? "info string datagen " : "datagen: ", path,
                size - whole);
    return !error;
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
void poll_datagen_input(datagen_run_t* run)
{
    std::string line;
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

bool read_count(const char** p, uint64_t* value, uint64_t low, uint64_t high)
{
    const char* start = skip_space(*p);
    if (*start < '0' || *start > '9') return false;
    char* end;
    unsigned long long v = std::strtoull(start, &end, 10);
    if (*end && *end != ' ' && *end != '\t') return false;
    if (v < low || v > high) return false;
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
        else {
            std::printf("datagen: unknown word '%s' (positions, games, nodes, threads, random, seed, out, report)\n",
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

bool run_datagen(const datagen_settings_t& settings, const search_options_t& options, bool uci)
{
    if (!keep_whole_records(settings.out, uci)) {
        std::printf("info string datagen cannot read the size of %s\n", settings.out);
        return false;
    }
    std::FILE* file = std::fopen(settings.out, "ab");
    if (!file) {
        std::printf("info string datagen cannot open %s for appending\n", settings.out);
        return false;
    }
    datagen_run_t run;
    run.settings = &settings;
    run.options = options;
    run.options.multipv = 1;
    run.options.info_strings = false;
    run.file = file;
    // Each game searches on its own thread, so the search itself is single-threaded.
    int search_threads = search_thread_count();
    set_search_thread_count(1);
    std::printf("info string datagen writing to %s: nodes %d threads %d random %d seed %" PRIu64 "\n", settings.out,
                settings.nodes, settings.threads, settings.random_plies, settings.seed);
    watch_interrupts();
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < settings.threads; ++i) workers.emplace_back(datagen_worker, &run);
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
    set_search_thread_count(search_threads);
    print_progress(&run, seconds_since(start), "done");
    if (run.write_failed.load()) std::printf("info string datagen could not write to %s: stopped\n", settings.out);
    return !run.write_failed.load();
}

void handle_genfens_command(const char* args)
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
    if (!ok) {
        std::printf("info string genfens needs: genfens N seed S book <None|file> (N from 1 to %d)\n",
                    (int)GENFENS_MAX_COUNT);
        return;
    }
    // The book's playable positions, or the initial position alone.
    std::vector<std::string> starts;
    bool from_book = book != "None" && book != "none";
    if (from_book) {
        std::FILE* file = std::fopen(book.c_str(), "r");
        if (!file) {
            std::printf("info string genfens cannot open %s\n", book.c_str());
            return;
        }
        char line[CONSOLE_LINE_SIZE];
        position_t check;
        while (std::fgets(line, sizeof(line), file)) {
            line[std::strcspn(line, "\r\n")] = '\0';
            if (*skip_space(line) && load_playable_position(&check, skip_space(line), nullptr))
                starts.emplace_back(skip_space(line));
        }
        std::fclose(file);
        if (starts.empty()) {
            std::printf("info string genfens found no playable position in %s\n", book.c_str());
            return;
        }
    }
    auto root = std::make_unique<root_data_t>();
    datagen_settings_t settings{};
    settings.nodes = GENFENS_NODES;
    datagen_run_t run;
    run.settings = &settings;
    run.options = root_data.options;
    run.options.multipv = 1;
    int search_threads = search_thread_count();
    set_search_thread_count(1);
    uint64_t printed = 0;
    for (uint64_t attempt = 0; printed < count && attempt < count * GENFENS_ATTEMPTS; ++attempt) {
        uint64_t state = mix64(seed ^ mix64(attempt));
        position_t pos;
        int plies;
        if (from_book) {
            load_playable_position(&pos, starts[state % starts.size()].c_str(), nullptr);
            plies = GENFENS_BOOK_PLIES + (int)((state >> 32) % 2);
        } else {
            set_position(&pos, START_FEN);
            plies = GENFENS_START_PLIES + (int)((state >> 32) % 2);
        }
        if (!play_random_plies(&pos, mix64(state), plies) || pos.is_check) continue;
        search_position(&run, root.get(), &pos);
        if (root->best_score > GENFENS_SCORE_LIMIT || root->best_score < -GENFENS_SCORE_LIMIT) continue;
        char fen[FEN_BUFFER_SIZE];
        position_to_fen_str(&pos, fen);
        std::printf("info string genfens %s\n", fen);
        ++printed;
    }
    set_search_thread_count(search_threads);
    if (printed < count) std::printf("info string genfens found only %" PRIu64 " balanced positions\n", printed);
}

void handle_datagen_command(const char* args, bool uci)
{
    datagen_settings_t settings{};
    settings.positions = 100000;
    settings.nodes = 5000;
    settings.threads = 1;
    settings.random_plies = 8;
    settings.seed = 1;
    settings.report_seconds = 10;
    std::snprintf(settings.out, sizeof(settings.out), "%s", "datagen.bin");
    if (!read_datagen_arguments(args, &settings)) return;
    run_datagen(settings, root_data.options, uci);
}
