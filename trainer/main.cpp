// moorvantle-trainer: trains the engine's network from data generator files.
//
//   moorvantle-trainer [--epochs N] [--batch N] [--threads N] [--lr X] [--lambda X]
//                      [--validation X] [--seed N] [--init FILE] --out FILE DATA...
//
// Prints the settings, one line per epoch (losses, samples/s, time left) and
// the network file written. --init starts from a network file instead of
// random weights (dequantised).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "trainer/trainer.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: moorvantle-trainer [--epochs N] [--batch N] [--threads N] [--lr X] [--lambda X] "
                         "[--validation X] [--seed N] [--init FILE] --out FILE DATA...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // progress lines appear as they come, in a log file too
    trainer_settings_t s;
    const char* out = nullptr;
    const char* init = nullptr;
    std::vector<const char*> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--epochs" && has_value) s.epochs = std::atoi(argv[++i]);
        else if (a == "--batch" && has_value) s.batch_size = std::atoi(argv[++i]);
        else if (a == "--threads" && has_value) s.threads = std::atoi(argv[++i]);
        else if (a == "--lr" && has_value) s.learning_rate = (float)std::atof(argv[++i]);
        else if (a == "--lambda" && has_value) s.lambda = (float)std::atof(argv[++i]);
        else if (a == "--validation" && has_value) s.validation = (float)std::atof(argv[++i]);
        else if (a == "--seed" && has_value) s.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--out" && has_value) out = argv[++i];
        else if (a == "--init" && has_value) init = argv[++i];
        else if (a.rfind("--", 0) == 0) return usage();
        else inputs.push_back(argv[i]);
    }
    if (!out || inputs.empty() || s.epochs < 1 || s.batch_size < 1 || s.threads < 1 || s.lambda < 0 || s.lambda > 1
        || s.validation < 0 || s.validation >= 1)
        return usage();
    std::vector<training_record_t> records;
    for (const char* path : inputs) {
        std::string why;
        if (!read_training_file(path, &records, &why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
    }
    std::printf("records %zu epochs %d batch %d threads %d lr %g lambda %g validation %g seed %llu hidden %d\n",
                records.size(), s.epochs, s.batch_size, s.threads, s.learning_rate, s.lambda, s.validation,
                (unsigned long long)s.seed, NNUE_HIDDEN);
    float_network_t net;
    init_float_network(&net, s.seed);
    if (init) {
        static network_t start;
        std::string why;
        if (!load_network_file(&start, init, &why)) {
            std::fprintf(stderr, "%s: %s\n", init, why.c_str());
            return 1;
        }
        for (size_t i = 0; i < net.feature_weights.size(); ++i) net.feature_weights[i] = start.feature_weights[i] / (float)NNUE_QA;
        for (int i = 0; i < NNUE_HIDDEN; ++i) net.feature_bias[i] = start.feature_bias[i] / (float)NNUE_QA;
        for (int i = 0; i < 2 * NNUE_HIDDEN; ++i) net.output_weights[i] = start.output_weights[i] / (float)NNUE_QB;
        net.output_bias = start.output_bias / (float)(NNUE_QA * NNUE_QB);
    }
    train_network(&net, records, s);
    static network_t quantised;
    quantise_network(net, &quantised);
    std::string bytes;
    save_network(quantised, &bytes);
    std::FILE* file = std::fopen(out, "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    std::printf("network written to %s (%zu bytes, checksum %08x)\n", out, bytes.size(),
                network_checksum((const uint8_t*)bytes.data() + NNUE_HEADER_BYTES, bytes.size() - NNUE_HEADER_BYTES));
    return 0;
}
