// The colour-flipped mirror of a position, shared by the evaluations' symmetry tests.
#pragma once

#include <cctype>
#include <string>
#include <vector>

// The same position with colours swapped and the board mirrored vertically.
inline std::string mirrored_fen(const std::string& fen)
{
    // The FEN needs all six fields with single spaces between them: they are read by index below,
    // and a doubled space would add an empty field and shift the rest.
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < fen.size()) {
        size_t end = fen.find(' ', start);
        if (end == std::string::npos) end = fen.size();
        fields.push_back(fen.substr(start, end - start));
        start = end + 1;
    }
    auto swap_case = [](std::string s) {
        for (char& c : s) c = std::isupper((unsigned char)c) ? (char)std::tolower(c) : (char)std::toupper(c);
        return s;
    };
    std::string placement, rank;
    // The added slash flushes the last rank through the same branch as the others.
    for (char c : fields[0] + "/") {
        if (c != '/') { rank += c; continue; }
        // Prepending each rank reverses their order; digits pass through swap_case unchanged.
        placement = swap_case(rank) + (placement.empty() ? "" : "/") + placement;
        rank.clear();
    }
    std::string castling = "-";
    if (fields[2] != "-") {
        castling.clear();
        // Testing in KQkq order restores the usual order after the swap: Kq becomes kQ, written
        // Qk.
        for (char c : std::string("KQkq"))
            if (swap_case(fields[2]).find(c) != std::string::npos) castling += c;
    }
    // The file stays and the rank flips: e3 gives e6.
    std::string ep = fields[3] == "-" ? "-" : std::string(1, fields[3][0]) + (char)('1' + '8' - fields[3][1]);
    return placement + " " + (fields[1] == "w" ? "b" : "w") + " " + castling + " " + ep + " " + fields[4] + " " +
           fields[5];
}

