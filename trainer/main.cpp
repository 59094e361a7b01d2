// moorvantle-trainer: trains the engine's network from data generator files.
//
//   moorvantle-trainer [--epochs N] [--batch N] [--threads N] [--lr X] [--lambda X]
//                      [--validation X] [--seed N] [--activation crelu|screlu]
//                      [--output-buckets N] [--king-buckets 1|4] [--hidden 256|512|768|1024]
//                      [--schedule cosine|step|constant] [--warmup N] [--decay-epochs N]
//                      [--decay X] [--keep last|best] [--init FILE] --out FILE DATA...
//
// Prints the settings, one line per epoch (losses, samples/s, time left) and
// the network file written. --activation (clipped ReLU, the default, or its
// square) and --output-buckets (1, the default, to 8 sets of output weights
// chosen by the number of pieces) and --king-buckets (1, the default, or 4
// first layers chosen by where each side's king stands, its board mirrored
// to keep the king on files a-d; eval/nnue.h) and --hidden (256, the
// default, or another of the sizes the engine loads) set the network's
// architecture. --init starts from a network file instead of random weights
// (dequantised), of the file's architecture; --activation must then match
// it, and --output-buckets and --king-buckets too unless the file has one
// such bucket, which is copied into every bucket; a --hidden above the
// file's widens it (its neurons kept, new ones with output weights of 0, so
// the start scores as the file does).
//
// The learning rate: --schedule cosine (the default: from --lr down to a
// hundredth of it over the run), step (times --decay, default 0.3, every
// --decay-epochs epochs, default 1) or constant; --warmup N raises it
// linearly over the first N batches. --keep best writes the network of the
// epoch with the least validation loss instead of the last epoch's (the
// default, --keep last).
//
// Everything that can be checked is checked before training, each with its
// reason on the standard error and no network written: the settings (exit 2),
// then that --out can be written (a regular file or none, and none of the
// data files, by identity), the data files are regular files and enough of
// their records decode for the validation share (exit 1). A run whose loss
// becomes NaN or infinite, or whose network the engine would refuse, stops
// with exit 1 and writes nothing. The network is written through a
// temporary of the run's own beside --out and renamed over it once whole
// and on the disk (frontend/platform.h), so a kill or a full disk leaves
// the previous network as it was.
//
// main reads the arguments, then the data, then makes the start network,
// trains it and writes it, each a function below.
#include <cerrno>
#include <exception>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "frontend/platform.h"
#include "trainer/trainer.h"

namespace {

constexpr int ARGUMENTS_READ = -1;   // read_arguments: go on

// The command line: the settings, and the architecture asked for (-1 where
// it was not given: the --init file's, or crelu, 1 and 1).
struct trainer_arguments_t {
    trainer_settings_t       settings;
    const char*              out = nullptr;
    const char*              init = nullptr;
    int                      activation = -1, buckets = -1, kings = -1, hidden = -1;
    std::vector<const char*> inputs;
};

int usage()
{
    std::fprintf(stderr, "usage: moorvantle-trainer [--epochs N] [--batch N] [--threads N] [--lr X] [--lambda X] "
                         "[--validation X] [--seed N] [--activation crelu|screlu] [--output-buckets N] "
                         "[--king-buckets 1|4] [--hidden 256|512|768|1024] [--schedule cosine|step|constant] "
                         "[--warmup N] [--decay-epochs N] [--decay X] [--keep last|best] [--init FILE] "
                         "--out FILE DATA...\n");
    return 2;
}

// A setting refused: its name, what it must be and what was given.
int refuse_setting(const char* name, const char* wanted, const char* given)
{
    std::fprintf(stderr, "moorvantle-trainer: %s must be %s, not '%s'\n", name, wanted, given);
    return 2;
}

// A whole decimal number in min .. max.
bool read_int(const char* text, long long min, long long max, long long* value)
{
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end || errno == ERANGE || v < min || v > max) return false;
    *value = v;
    return true;
}

// A finite number in min .. max (above min when min_open).
bool read_real(const char* text, double min, bool min_open, double max, bool max_open, float* value)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end || !std::isfinite(v) || v < min || (min_open && v == min) || v > max || (max_open && v == max))
        return false;
    *value = (float)v;
    return true;
}

// ARGUMENTS_READ, or the exit status of a refusal (its message printed).
int read_arguments(int argc, char** argv, trainer_arguments_t* args)
{
    trainer_settings_t& s = args->settings;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        const char* v = has_value ? argv[i + 1] : "";
        long long n = 0;
        if (a == "--epochs" && has_value) {
            if (!read_int(v, 1, MAX_EPOCHS, &n)) return refuse_setting("--epochs", "a whole number from 1 to 100000", v);
            s.epochs = (int)n;
        } else if (a == "--batch" && has_value) {
            if (!read_int(v, 1, MAX_BATCH, &n)) return refuse_setting("--batch", "a whole number from 1 to 1048576", v);
            s.batch_size = (int)n;
        } else if (a == "--threads" && has_value) {
            if (!read_int(v, 1, MAX_TRAINER_THREADS, &n)) return refuse_setting("--threads", "a whole number from 1 to 256", v);
            s.threads = (int)n;
        } else if (a == "--lr" && has_value) {
            if (!read_real(v, 0, true, MAX_LEARNING_RATE, false, &s.learning_rate))
                return refuse_setting("--lr", "a number above 0 and at most 1", v);
        } else if (a == "--lambda" && has_value) {
            if (!read_real(v, 0, false, 1, false, &s.lambda)) return refuse_setting("--lambda", "a number from 0 to 1", v);
        } else if (a == "--validation" && has_value) {
            if (!read_real(v, 0, false, 1, true, &s.validation))
                return refuse_setting("--validation", "a number from 0 up to (not including) 1", v);
        } else if (a == "--seed" && has_value) {
            char* end = nullptr;
            errno = 0;
            s.seed = std::strtoull(v, &end, 10);
            if (end == v || *end || errno == ERANGE || *v == '-')
                return refuse_setting("--seed", "a whole number from 0 to 18446744073709551615", v);
        } else if (a == "--activation" && has_value) {
            if (std::strcmp(v, "crelu") == 0) args->activation = ACTIVATION_CRELU;
            else if (std::strcmp(v, "screlu") == 0) args->activation = ACTIVATION_SCRELU;
            else return refuse_setting("--activation", "crelu or screlu", v);
        } else if (a == "--output-buckets" && has_value) {
            if (!read_int(v, 1, NNUE_MAX_OUTPUT_BUCKETS, &n))
                return refuse_setting("--output-buckets", "a whole number from 1 to 8", v);
            args->buckets = (int)n;
        } else if (a == "--king-buckets" && has_value) {
            if (!read_int(v, 1, NNUE_MAX_KING_BUCKETS, &n) || (n != 1 && n != NNUE_MAX_KING_BUCKETS))
                return refuse_setting("--king-buckets", "1 or 4", v);
            args->kings = (int)n;
        } else if (a == "--hidden" && has_value) {
            if (!read_int(v, 1, NNUE_MAX_HIDDEN, &n) || !supported_hidden_size((int)n))
                return refuse_setting("--hidden", "256, 512, 768 or 1024", v);
            args->hidden = (int)n;
        } else if (a == "--schedule" && has_value) {
            if (std::strcmp(v, "cosine") == 0) s.schedule = SCHEDULE_COSINE;
            else if (std::strcmp(v, "step") == 0) s.schedule = SCHEDULE_STEP;
            else if (std::strcmp(v, "constant") == 0) s.schedule = SCHEDULE_CONSTANT;
            else return refuse_setting("--schedule", "cosine, step or constant", v);
        } else if (a == "--warmup" && has_value) {
            if (!read_int(v, 0, INT32_MAX, &n)) return refuse_setting("--warmup", "a whole number of batches, 0 or more", v);
            s.warmup_steps = (int)n;
        } else if (a == "--decay-epochs" && has_value) {
            if (!read_int(v, 1, MAX_EPOCHS, &n)) return refuse_setting("--decay-epochs", "a whole number from 1 to 100000", v);
            s.decay_epochs = (int)n;
        } else if (a == "--decay" && has_value) {
            if (!read_real(v, 0, true, 1, false, &s.decay_factor))
                return refuse_setting("--decay", "a number above 0 and at most 1", v);
        } else if (a == "--keep" && has_value) {
            if (std::strcmp(v, "last") == 0) s.keep_best = false;
            else if (std::strcmp(v, "best") == 0) s.keep_best = true;
            else return refuse_setting("--keep", "last or best", v);
        } else if (a == "--out" && has_value) {
            args->out = v;
        } else if (a == "--init" && has_value) {
            args->init = v;
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else {
            args->inputs.push_back(argv[i]);
            continue;
        }
        ++i;
    }
    if (!args->out || args->inputs.empty()) return usage();
    if (s.keep_best && s.validation == 0) {
        std::fprintf(stderr, "moorvantle-trainer: --keep best needs held-out records (a --validation above 0)\n");
        return 2;
    }
    return ARGUMENTS_READ;
}

// Whether out can be replaced, found out before the training rather than
// after it, without opening out itself: a regular file or nothing, none of
// the data files, in a folder where this run's temporary can be made (it is
// taken away again at once).
bool can_write(const trainer_arguments_t& args, std::string* why)
{
    file_identity_t target;
    path_kind_t kind = path_identity(args.out, &target);
    if (kind == PATH_DIRECTORY || kind == PATH_OTHER) {
        *why = path_kind_words(kind);
        return false;
    }
    for (const char* input : args.inputs) {
        file_identity_t data;
        if (kind == PATH_REGULAR && path_identity(input, &data) != PATH_ABSENT && data == target) {
            *why = std::string("it is one of the data files (") + input + ")";
            return false;
        }
    }
    output_file_t probe;
    std::string cannot;
    if (!open_output_file(&probe, args.out, &cannot, 0)) {
        *why = std::strerror(probe.error);
        return false;
    }
    discard_output_file(&probe);
    return true;
}

// Opens the data and surveys it; 0, or the exit status of a refusal.
int read_data(const trainer_arguments_t& args, record_source_t* source, record_survey_t* survey)
{
    const trainer_settings_t& s = args.settings;
    std::string why;
    if (!open_record_files(args.inputs, source, &why)) {
        std::fprintf(stderr, "moorvantle-trainer: %s\n", why.c_str());
        return 1;
    }
    try {
        survey_records(*source, s, survey);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "moorvantle-trainer: %s\n", error.what());
        return 1;
    }
    size_t read = (size_t)survey->read, malformed = (size_t)survey->malformed;
    size_t usable = read - malformed;
    if (usable == 0) {
        std::fprintf(stderr, "moorvantle-trainer: no usable records (%zu read, %zu malformed); nothing to train on\n",
                     read, malformed);
        return 1;
    }
    if ((s.validation > 0 && survey->validation.empty()) || survey->training == 0) {
        size_t needed = (size_t)std::ceil(1.0 / s.validation);
        while (needed > 1 && (size_t)((needed - 1) * (double)s.validation) >= 1) --needed;
        while ((size_t)(needed * (double)s.validation) < 1) ++needed;
        std::fprintf(stderr, "moorvantle-trainer: %zu usable records are too few for a validation share of %g "
                             "(at least %zu needed, or --validation 0)\n",
                     usable, s.validation, needed);
        return 1;
    }
    return 0;
}

// The network training starts from: the --init file's, dequantised, or
// random weights; 0, or the exit status of a refusal.
int start_network(const trainer_arguments_t& args, float_network_t* net)
{
    const int activation = args.activation, buckets = args.buckets, kings = args.kings, hidden = args.hidden;
    if (!args.init) {
        init_float_network(net, args.settings.seed, buckets >= 0 ? buckets : 1,
                           activation >= 0 ? activation : ACTIVATION_CRELU, kings >= 0 ? kings : 1,
                           hidden >= 0 ? hidden : NNUE_DEFAULT_HIDDEN);
        return 0;
    }
    static network_t start;
    std::string why;
    if (!load_network_file(&start, args.init, &why)) {
        std::fprintf(stderr, "moorvantle-trainer: %s: %s\n", args.init, why.c_str());
        return 1;
    }
    if (activation >= 0 && activation != start.activation) {
        std::fprintf(stderr, "moorvantle-trainer: --activation %s does not match %s's %s\n",
                     activation_name(activation), args.init, activation_name(start.activation));
        return 2;
    }
    if (hidden >= 0 && hidden < start.hidden) {
        std::fprintf(stderr, "moorvantle-trainer: --hidden %d is narrower than %s's %d\n", hidden, args.init,
                     start.hidden);
        return 2;
    }
    if (buckets >= 0 && buckets != start.output_buckets && start.output_buckets != 1) {
        std::fprintf(stderr, "moorvantle-trainer: --output-buckets %d does not match %s's %d\n", buckets, args.init,
                     start.output_buckets);
        return 2;
    }
    if (kings >= 0 && kings != start.king_buckets && start.king_buckets != 1) {
        std::fprintf(stderr, "moorvantle-trainer: --king-buckets %d does not match %s's %d\n", kings, args.init,
                     start.king_buckets);
        return 2;
    }
    dequantise_network(start, buckets >= 0 ? buckets : start.output_buckets, net,
                       kings >= 0 ? kings : start.king_buckets, hidden >= 0 ? hidden : start.hidden);
    return 0;
}

// The settings line and what of the data is skipped.
void print_start(const trainer_arguments_t& args, const record_source_t& source, const record_survey_t& survey,
                 const float_network_t& net)
{
    const trainer_settings_t& s = args.settings;
    size_t malformed = (size_t)survey.malformed, usable = (size_t)(survey.read - survey.malformed);
    std::printf("records %zu epochs %d batch %d threads %d lr %g lambda %g validation %g seed %llu hidden %d "
                "activation %s output-buckets %d king-buckets %d\n",
                usable, s.epochs, s.batch_size, s.threads, s.learning_rate, s.lambda, s.validation,
                (unsigned long long)s.seed, net.hidden, activation_name(net.activation), net.output_buckets,
                net.king_buckets);
    // Only where they differ from the defaults, so that a default run prints what it always did.
    if (s.schedule != SCHEDULE_COSINE || s.warmup_steps > 0 || s.keep_best) {
        const char* names[] = { "cosine", "step", "constant" };
        std::printf("schedule %s warmup %d", names[s.schedule], s.warmup_steps);
        if (s.schedule == SCHEDULE_STEP) std::printf(" decay-epochs %d decay %g", s.decay_epochs, s.decay_factor);
        std::printf(" keep %s\n", s.keep_best ? "best" : "last");
    }
    if (malformed) std::printf("malformed records skipped %zu\n", malformed);
    for (size_t f = 0; f < source.paths.size(); ++f)
        if (source.partial_bytes[f])
            std::printf("%s: truncated: %llu bytes of a cut-off record at byte %llu (skipped)\n",
                        source.paths[f].c_str(), (unsigned long long)source.partial_bytes[f],
                        (unsigned long long)(source.counts[f] * TRAINING_RECORD_BYTES));
}

// Trains net; 0, or 1 when the run failed (its message printed).
int train(float_network_t* net, const record_source_t& source, const record_survey_t& survey,
          const trainer_settings_t& s)
{
    std::vector<epoch_report_t> reports;
    try {
        reports = train_network(net, source, survey, s);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "moorvantle-trainer: not enough memory to train; no network written\n");
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "moorvantle-trainer: %s; no network written\n", error.what());
        return 1;
    }
    if ((!reports.empty() && reports.back().diverged) || !float_network_is_finite(*net)) {
        std::fprintf(stderr, "moorvantle-trainer: the loss became NaN or infinite in epoch %d (try a smaller --lr); "
                             "no network written\n",
                     reports.empty() ? 0 : reports.back().epoch);
        return 1;
    }
    return 0;
}

// Quantises net and writes it to out, whole or not at all; 0 or 1.
int write_network(const float_network_t& net, const char* out)
{
    static network_t quantised;
    quantise_network(net, &quantised);
    std::string bytes;
    save_network(quantised, &bytes);
    // The engine's own checks, so that no file is written that it refuses.
    static network_t check;
    std::string why;
    if (!load_network(&check, (const uint8_t*)bytes.data(), bytes.size(), &why)) {
        std::fprintf(stderr, "moorvantle-trainer: the trained network would be refused by the engine (%s); "
                             "no network written\n",
                     why.c_str());
        return 1;
    }
    for (const std::string& name : stale_temporaries(out))
        std::fprintf(stderr, "moorvantle-trainer: stale temporary %s, left by a run that was killed: remove it\n",
                     name.c_str());
    output_file_t file;
    if (!open_output_file(&file, out, &why)) {
        std::fprintf(stderr, "moorvantle-trainer: %s\n", why.c_str());
        return 1;
    }
    write_output_file(&file, bytes.data(), bytes.size());
    if (!commit_output_file(&file, &why)) {
        std::fprintf(stderr, "moorvantle-trainer: %s; no network written\n", why.c_str());
        return 1;
    }
    // The header's checksum: of every byte after the first 32 (eval/nnue.h).
    uint32_t checksum = network_checksum((const uint8_t*)bytes.data() + NNUE_V1_HEADER_BYTES,
                                         bytes.size() - NNUE_V1_HEADER_BYTES);
    std::printf("network written to %s (%zu bytes, checksum %08x)\n", out, bytes.size(), checksum);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // progress lines appear as they come, in a log file too
    trainer_arguments_t args;
    int status = read_arguments(argc, argv, &args);
    if (status != ARGUMENTS_READ) return status;
    std::string why;
    if (!can_write(args, &why)) {
        std::fprintf(stderr, "moorvantle-trainer: cannot write %s: %s\n", args.out, why.c_str());
        return 1;
    }
    record_source_t source;
    record_survey_t survey;
    if ((status = read_data(args, &source, &survey)) != 0) return status;
    float_network_t net;
    if ((status = start_network(args, &net)) != 0) return status;
    print_start(args, source, survey, net);
    if ((status = train(&net, source, survey, args.settings)) != 0) return status;
    return write_network(net, args.out);
}
