// moorvantle-trainer: trains the engine's network from data generator files.
//
//   moorvantle-trainer [--epochs N] [--batch N] [--threads N] [--lr X] [--lambda X]
//                      [--validation X] [--seed N] [--activation crelu|screlu]
//                      [--output-buckets N] [--king-buckets 1|4] [--init FILE] --out FILE DATA...
//
// Prints the settings, one line per epoch (losses, samples/s, time left) and
// the network file written. --activation (clipped ReLU, the default, or its
// square) and --output-buckets (1, the default, to 8 sets of output weights
// chosen by the number of pieces) and --king-buckets (1, the default, or 4
// first layers chosen by where each side's king stands, its board mirrored
// to keep the king on files a-d; eval/nnue.h) set the network's
// architecture. --init starts from a network file instead of random weights
// (dequantised), of the file's architecture; --activation must then match
// it, and --output-buckets and --king-buckets too unless the file has one
// such bucket, which is copied into every bucket.
//
// Everything that can be checked is checked before training, each with its
// reason on the standard error and no network written: the settings (exit 2),
// then that --out can be written, the data files are regular files and
// enough of their records decode for the validation share (exit 1). A run
// whose loss becomes NaN or infinite, or whose network the engine would
// refuse, stops with exit 1 and writes nothing.
#include <cerrno>
#include <exception>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "trainer/trainer.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: moorvantle-trainer [--epochs N] [--batch N] [--threads N] [--lr X] [--lambda X] "
                         "[--validation X] [--seed N] [--activation crelu|screlu] [--output-buckets N] "
                         "[--king-buckets 1|4] [--init FILE] --out FILE DATA...\n");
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

// Whether path can be written, found out before the training rather than
// after it; a file made for the test is taken away again.
bool can_write(const char* path, std::string* why)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        *why = "is a directory";
        return false;
    }
    bool existed = std::filesystem::exists(path, error);
    std::FILE* file = std::fopen(path, "ab");
    if (!file) {
        *why = std::strerror(errno);
        return false;
    }
    std::fclose(file);
    if (!existed) std::remove(path);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // progress lines appear as they come, in a log file too
    trainer_settings_t s;
    const char* out = nullptr;
    const char* init = nullptr;
    int activation = -1, buckets = -1, kings = -1;   // -1: not given (the --init file's, or crelu, 1 and 1)
    std::vector<const char*> inputs;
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
            if (std::strcmp(v, "crelu") == 0) activation = ACTIVATION_CRELU;
            else if (std::strcmp(v, "screlu") == 0) activation = ACTIVATION_SCRELU;
            else return refuse_setting("--activation", "crelu or screlu", v);
        } else if (a == "--output-buckets" && has_value) {
            if (!read_int(v, 1, NNUE_MAX_OUTPUT_BUCKETS, &n))
                return refuse_setting("--output-buckets", "a whole number from 1 to 8", v);
            buckets = (int)n;
        } else if (a == "--king-buckets" && has_value) {
            if (!read_int(v, 1, NNUE_MAX_KING_BUCKETS, &n) || (n != 1 && n != NNUE_MAX_KING_BUCKETS))
                return refuse_setting("--king-buckets", "1 or 4", v);
            kings = (int)n;
        } else if (a == "--out" && has_value) {
            out = v;
        } else if (a == "--init" && has_value) {
            init = v;
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else {
            inputs.push_back(argv[i]);
            continue;
        }
        ++i;
    }
    if (!out || inputs.empty()) return usage();
    std::string why;
    if (!can_write(out, &why)) {
        std::fprintf(stderr, "moorvantle-trainer: cannot write %s: %s\n", out, why.c_str());
        return 1;
    }
    record_source_t source;
    if (!open_record_files(inputs, &source, &why)) {
        std::fprintf(stderr, "moorvantle-trainer: %s\n", why.c_str());
        return 1;
    }
    record_survey_t survey;
    try {
        survey_records(source, s, &survey);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "moorvantle-trainer: %s\n", error.what());
        return 1;
    }
    size_t read = (size_t)survey.read, malformed = (size_t)survey.malformed;
    size_t usable = read - malformed;
    if (usable == 0) {
        std::fprintf(stderr, "moorvantle-trainer: no usable records (%zu read, %zu malformed); nothing to train on\n",
                     read, malformed);
        return 1;
    }
    if ((s.validation > 0 && survey.validation.empty()) || survey.training == 0) {
        size_t needed = (size_t)std::ceil(1.0 / s.validation);
        while (needed > 1 && (size_t)((needed - 1) * (double)s.validation) >= 1) --needed;
        while ((size_t)(needed * (double)s.validation) < 1) ++needed;
        std::fprintf(stderr, "moorvantle-trainer: %zu usable records are too few for a validation share of %g "
                             "(at least %zu needed, or --validation 0)\n",
                     usable, s.validation, needed);
        return 1;
    }
    float_network_t net;
    if (init) {
        static network_t start;
        if (!load_network_file(&start, init, &why)) {
            std::fprintf(stderr, "moorvantle-trainer: %s: %s\n", init, why.c_str());
            return 1;
        }
        if (activation >= 0 && activation != start.activation) {
            std::fprintf(stderr, "moorvantle-trainer: --activation %s does not match %s's %s\n",
                         activation_name(activation), init, activation_name(start.activation));
            return 2;
        }
        if (buckets >= 0 && buckets != start.output_buckets && start.output_buckets != 1) {
            std::fprintf(stderr, "moorvantle-trainer: --output-buckets %d does not match %s's %d\n", buckets, init,
                         start.output_buckets);
            return 2;
        }
        if (kings >= 0 && kings != start.king_buckets && start.king_buckets != 1) {
            std::fprintf(stderr, "moorvantle-trainer: --king-buckets %d does not match %s's %d\n", kings, init,
                         start.king_buckets);
            return 2;
        }
        dequantise_network(start, buckets >= 0 ? buckets : start.output_buckets, &net,
                           kings >= 0 ? kings : start.king_buckets);
    } else {
        init_float_network(&net, s.seed, buckets >= 0 ? buckets : 1, activation >= 0 ? activation : ACTIVATION_CRELU,
                           kings >= 0 ? kings : 1);
    }
    std::printf("records %zu epochs %d batch %d threads %d lr %g lambda %g validation %g seed %llu hidden %d "
                "activation %s output-buckets %d king-buckets %d\n",
                usable, s.epochs, s.batch_size, s.threads, s.learning_rate, s.lambda, s.validation,
                (unsigned long long)s.seed, NNUE_HIDDEN, activation_name(net.activation), net.output_buckets,
                net.king_buckets);
    if (malformed) std::printf("malformed records skipped %zu\n", malformed);
    std::vector<epoch_report_t> reports;
    try {
        reports = train_network(&net, source, survey, s);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "moorvantle-trainer: not enough memory to train; no network written\n");
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "moorvantle-trainer: %s; no network written\n", error.what());
        return 1;
    }
    if ((!reports.empty() && reports.back().diverged) || !float_network_is_finite(net)) {
        std::fprintf(stderr, "moorvantle-trainer: the loss became NaN or infinite in epoch %d (try a smaller --lr); "
                             "no network written\n",
                     reports.empty() ? 0 : reports.back().epoch);
        return 1;
    }
    static network_t quantised;
    quantise_network(net, &quantised);
    std::string bytes;
    save_network(quantised, &bytes);
    // The engine's own checks, so that no file is written that it refuses.
    static network_t check;
    if (!load_network(&check, (const uint8_t*)bytes.data(), bytes.size(), &why)) {
        std::fprintf(stderr, "moorvantle-trainer: the trained network would be refused by the engine (%s); "
                             "no network written\n",
                     why.c_str());
        return 1;
    }
    std::FILE* file = std::fopen(out, "wb");
    bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int error = errno;
    if (file && std::fclose(file) != 0 && written) written = false, error = errno;
    if (!written) {
        if (file) std::remove(out);   // no partial network is left behind
        std::fprintf(stderr, "moorvantle-trainer: cannot write %s: %s\n", out, std::strerror(error));
        return 1;
    }
    std::printf("network written to %s (%zu bytes, checksum %08x)\n", out, bytes.size(),
                network_checksum((const uint8_t*)bytes.data() + NNUE_HEADER_BYTES, bytes.size() - NNUE_HEADER_BYTES));
    return 0;
}
