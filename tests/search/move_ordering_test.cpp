// Move ordering: the score of each rule, the full order of a position's moves
// with hash move, killers of two plies, promotions and captures of every kind,
// the stability of ties, and the killer update.
#include <gtest/gtest.h>

#include <algorithm>

#include "search/move_ordering.h"
#include "search/search_fixture.h"

namespace {

// Captures of all kinds, promotions with and without capture, castling.
constexpr const char* ORDERING_FEN = "r1n1k3/1P6/8/3p4/1p2P3/2p5/3Q4/R3K2R w KQ - 0 1";

// Gives each move a trailing space, the same form as picked_text and the expected strings, so
// whole orders compare as one text. It stops at NO_MOVE, and an empty list gives "".
std::string list_text(const move_t* moves)
{
    std::string text;
    for (; *moves; ++moves) text += coord(*moves) + " ";
    return text;
}

struct ordering_case_t {
    const char* name;
    const char* hash;               // "" for no hash move
    const char* killers[2];         // of the node's own ply
    const char* above[2];           // of the ply above
    // Also picks the stack record that serves as the node, and decides whether the pair above is
    // stored at all.
    int         ply;
    const char* expected;
};

// Each row lists all pseudo-legal moves once, so a move raised by a rule is missing from its usual
// place. In the first row d2e3 and e1f1 stand among the killers; in the second they are back
// between the quiet moves, in generation order.
const ordering_case_t ORDERING_CASES[] = {
    { "ply 2: hash, queen promotions, killers of both plies, winning and even captures, quiet moves, "
      "under-promotions, losing captures",
      "h1h5", { "a1a5", "h1h3" }, { "d2e3", "e1f1" }, 2,
      "h1h5 b7a8q b7c8q b7b8q a1a5 h1h3 d2e3 e1f1 a1a8 d2d5 e4d5 "
      "e1d1 e1e2 e1f2 d2c1 d2d1 d2c2 d2b2 d2a2 d2e2 d2f2 d2g2 d2h2 d2d3 d2d4 d2f4 d2g5 d2h6 "
      "a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 a1a6 a1a7 h1g1 h1f1 h1h2 h1h4 h1h6 h1h7 h1h8 e4e5 e1g1 e1c1 "
      "b7a8r b7a8b b7a8n b7c8r b7c8b b7c8n b7b8r b7b8b b7b8n d2c3 " },
    { "ply 1: the killers of the ply above are quiet moves like any other",
      "h1h5", { "a1a5", "h1h3" }, { "d2e3", "e1f1" }, 1,
      "h1h5 b7a8q b7c8q b7b8q a1a5 h1h3 a1a8 d2d5 e4d5 "
      "e1d1 e1f1 e1e2 e1f2 d2c1 d2d1 d2c2 d2b2 d2a2 d2e2 d2f2 d2g2 d2h2 d2d3 d2d4 d2e3 d2f4 d2g5 d2h6 "
      "a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 a1a6 a1a7 h1g1 h1f1 h1h2 h1h4 h1h6 h1h7 h1h8 e4e5 e1g1 e1c1 "
      "b7a8r b7a8b b7a8n b7c8r b7c8b b7c8n b7b8r b7b8b b7b8n d2c3 " },
    { "no hash move, no killers: a stable sort of the plain scores",
      "", { "", "" }, { "", "" }, 0,
      "b7a8q b7c8q b7b8q a1a8 d2d5 e4d5 "
      "e1d1 e1f1 e1e2 e1f2 d2c1 d2d1 d2c2 d2b2 d2a2 d2e2 d2f2 d2g2 d2h2 d2d3 d2d4 d2e3 d2f4 d2g5 d2h6 "
      "a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 a1a5 a1a6 a1a7 h1g1 h1f1 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 h1h8 e4e5 e1g1 e1c1 "
      "b7a8r b7a8b b7a8n b7c8r b7c8b b7c8n b7b8r b7b8b b7b8n d2c3 " },
    { "a hash move that is also a killer scores as the hash move; an under-promotion as hash move goes first",
      "b7b8n", { "b7b8n", "a1a5" }, { "", "" }, 3,
      "b7b8n b7a8q b7c8q b7b8q a1a5 a1a8 d2d5 e4d5 "
      "e1d1 e1f1 e1e2 e1f2 d2c1 d2d1 d2c2 d2b2 d2a2 d2e2 d2f2 d2g2 d2h2 d2d3 d2d4 d2e3 d2f4 d2g5 d2h6 "
      "a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 a1a6 a1a7 h1g1 h1f1 h1h2 h1h3 h1h4 h1h5 h1h6 h1h7 h1h8 e4e5 e1g1 e1c1 "
      "b7a8r b7a8b b7a8n b7c8r b7c8b b7c8n b7b8r b7b8b d2c3 " },
};

move_t named_move(position_t* pos, const char* text)
{
    // Empty text stands for no move and is not looked up.
    return *text ? find_move(pos, text) : NO_MOVE;
}

// The moves a picker hands out, with their scores.
std::string picked_text(move_picker_t* picker, std::vector<int>* scores = nullptr)
{
    std::string text;
    int score;
    // NO_MOVE ends the loop; the score is set along with each move handed out.
    while (move_t move = next_move(picker, &score)) {
        text += coord(move) + " ";
        if (scores) scores->push_back(score);
    }
    return text;
}

TEST(MoveOrdering, OrdersByRuleAndKeepsGenerationOrderOnTies)
{
    for (const ordering_case_t& c : ORDERING_CASES) {
        position_t pos;
        load(&pos, ORDERING_FEN);
        search_node_t stack[4] = {};
        // Plies 0 and 1 both use stack[0], ply 2 uses stack[1] and ply 3 uses stack[2]. From ply 2
        // on there is thus a record before the node.
        search_node_t* node = &stack[c.ply > 0 ? c.ply - 1 : 0];
        for (int k = 0; k < 2; ++k) {
            node->killers[k] = named_move(&pos, c.killers[k]);
            // node[-1] lies inside the stack only from ply 2 on; for lower plies the pair above is
            // not stored.
            if (c.ply >= 2) node[-1].killers[k] = named_move(&pos, c.above[k]);
        }
        move_t moves[MAX_MOVES];
        generate_pseudo_moves(&pos, moves);
        move_picker_t picker;
        init_move_picker(&picker, &pos, node, moves, named_move(&pos, c.hash), c.ply);
        EXPECT_EQ(picked_text(&picker), c.expected) << c.name << " (picker)";
        // The sort works in place on the same array, so the picker is drawn to its end first,
        // while the list is still in generation order.
        order_moves(&pos, node, moves, named_move(&pos, c.hash), c.ply);
        EXPECT_EQ(list_text(moves), c.expected) << c.name;
    }
}

TEST(MoveOrdering, ScoresOfEachRule)
{
    position_t pos;
    load(&pos, ORDERING_FEN);
    search_node_t stack[2] = {};
    stack[1].killers[0] = find_move(&pos, "a1a5");
    stack[1].killers[1] = find_move(&pos, "h1h3");
    stack[0].killers[0] = find_move(&pos, "d2e3");
    stack[0].killers[1] = find_move(&pos, "e1f1");
    move_t moves[MAX_MOVES];
    int count = generate_pseudo_moves(&pos, moves);
    move_picker_t picker;
    // The node is stack[1] at ply 2, so stack[0] supplies the killers of the ply above.
    init_move_picker(&picker, &pos, &stack[1], moves, find_move(&pos, "h1h5"), 2);
    std::vector<int> scores;
    std::vector<std::string> order;
    int score;
    while (move_t move = next_move(&picker, &score)) {
        order.push_back(coord(move));
        scores.push_back(score);
    }
    // The picker must hand out as many moves as were generated, with none lost or repeated by the
    // special rules.
    ASSERT_EQ((int)order.size(), count);
    // Killers step down by one from 800, own ply first. The rook on a8 and the pawn on d5 are
    // undefended, so taking them scores their full 500 and 100, whatever piece takes. The pawn on
    // c3 is guarded from b4: 100 won against a queen of 900 gives -800. Under-promotions get -600
    // whether they capture or not, and castling scores 0 like a quiet move.
    struct { const char* move; int score; } expected[] = {
        { "h1h5", 1000 }, { "b7a8q", 900 }, { "b7b8q", 900 }, { "a1a5", 800 }, { "h1h3", 799 },
        { "d2e3", 798 }, { "e1f1", 797 }, { "a1a8", 500 }, { "d2d5", 100 }, { "e1g1", 0 },
        { "b7a8n", -600 }, { "b7b8r", -600 }, { "d2c3", -800 },
    };
    for (const auto& e : expected) {
        auto at = std::find(order.begin(), order.end(), e.move);
        ASSERT_NE(at, order.end()) << e.move;
        // Both vectors were filled in step, so the index of the move is also the index of its
        // score.
        EXPECT_EQ(scores[at - order.begin()], e.score) << e.move;
    }
    // Covers the moves that the table above leaves out: no score may rise along the order.
    for (size_t i = 1; i < scores.size(); ++i) EXPECT_GE(scores[i - 1], scores[i]);
}

TEST(MoveOrdering, PickerFollowsTheSortedOrderEverywhere)
{
    // Busy positions, each move in turn as hash move and killer, every ply
    // kind: the picker must hand out exactly the sorted list.
    const char* fens[] = {
        ORDERING_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "2rq1rk1/pb2bppp/1pn1pn2/2pp4/3P4/1P2PN2/PBPNBPPP/R2Q1RK1 w - - 0 10",
    };
    for (const char* fen : fens) {
        position_t pos;
        load(&pos, fen);
        move_t generated[MAX_MOVES];
        int count = generate_pseudo_moves(&pos, generated);
        for (int h = 0; h < count; ++h) {
            search_node_t stack[3] = {};
            // The offsets 1, 5, 2 and 7 keep the four killers different from each other and from
            // the hash move in any list of more than seven moves. The remainder wraps near the
            // end: with 40 moves and h = 38, the node's own killers are moves 39 and 3.
            stack[2].killers[0] = generated[(h + 1) % count];
            stack[2].killers[1] = generated[(h + 5) % count];
            stack[1].killers[0] = generated[(h + 2) % count];
            stack[1].killers[1] = generated[(h + 7) % count];
            // The node stays stack[2] and the pair above is filled for every ply, so picker and
            // sort must agree on when that pair counts.
            for (int ply : { 0, 1, 3 }) {
                move_t sorted[MAX_MOVES];
                // The extra element is the NO_MOVE that ends the list. Sorting a copy keeps the
                // generation order for the next round.
                std::copy(generated, generated + count + 1, sorted);
                order_moves(&pos, &stack[2], sorted, generated[h], ply);
                move_picker_t picker;
                init_move_picker(&picker, &pos, &stack[2], generated, generated[h], ply);
                ASSERT_EQ(picked_text(&picker), list_text(sorted)) << fen << " hash " << coord(generated[h]);
            }
        }
        // Captures only, as the quiescence search draws them.
        move_t captures[MAX_MOVES], sorted[MAX_MOVES];
        int n = generate_pseudo_captures(&pos, captures);
        std::copy(captures, captures + n + 1, sorted);
        search_node_t node = {};
        // The capture picker takes no node, hash move or ply, so the sort gets an empty node,
        // NO_MOVE and ply 0 to match it.
        order_moves(&pos, &node, sorted, NO_MOVE, 0);
        move_picker_t picker;
        init_capture_picker(&picker, &pos, captures);
        EXPECT_EQ(picked_text(&picker), list_text(sorted)) << fen;
    }
}

TEST(MoveOrdering, PickerOfAnEmptyListIsDoneAtOnce)
{
    position_t pos;
    load(&pos, START_FEN);
    search_node_t node = {};
    move_t moves[1] = { NO_MOVE };
    move_picker_t picker;
    int score;
    init_move_picker(&picker, &pos, &node, moves, NO_MOVE, 0);
    EXPECT_EQ(next_move(&picker, &score), NO_MOVE);
    // A finished picker may be asked again and still answers NO_MOVE.
    EXPECT_EQ(next_move(&picker, &score), NO_MOVE);
    init_capture_picker(&picker, &pos, moves);
    EXPECT_EQ(next_move(&picker, &score), NO_MOVE);
}

TEST(MoveOrdering, HashMoveOutsideTheListScoresNothing)
{
    position_t start;
    load(&start, START_FEN);
    // The square g1 is empty in the ordering position, so this move cannot be in its list. The
    // sort must neither insert it nor let it change the order.
    move_t foreign = find_move(&start, "g1f3");   // a word from another position
    position_t pos;
    load(&pos, ORDERING_FEN);
    search_node_t node = {};
    move_t with_foreign[MAX_MOVES], plain[MAX_MOVES];
    generate_pseudo_moves(&pos, with_foreign);
    generate_pseudo_moves(&pos, plain);
    order_moves(&pos, &node, with_foreign, foreign, 0);
    order_moves(&pos, &node, plain, NO_MOVE, 0);
    EXPECT_EQ(list_text(with_foreign), list_text(plain));
}

TEST(MoveOrdering, RootAndFirstPlyNeverReadTheRecordAbove)
{
    // A lone record: reading the one before it would leave the object (the
    // sanitizer build catches that).
    position_t pos;
    load(&pos, START_FEN);
    search_node_t* node = new search_node_t{};
    for (int ply : { 0, 1 }) {
        move_t moves[MAX_MOVES];
        generate_pseudo_moves(&pos, moves);
        // Taken before the call, since the sort overwrites the list.
        std::string before = list_text(moves);
        order_moves(&pos, node, moves, NO_MOVE, ply);
        EXPECT_EQ(list_text(moves), before) << "all quiet, all 0: generation order stays";
    }
    delete node;
}

TEST(MoveOrdering, EmptyListIsLeftAlone)
{
    position_t pos;
    load(&pos, START_FEN);
    search_node_t node = {};
    // The two words behind the terminator are markers: a sort that ran past NO_MOVE would move or
    // change them.
    move_t moves[3] = { NO_MOVE, 0x1234, 0x5678 };
    order_moves(&pos, &node, moves, NO_MOVE, 0);
    EXPECT_EQ(moves[0], NO_MOVE);
    EXPECT_EQ(moves[1], 0x1234u);
    EXPECT_EQ(moves[2], 0x5678u);
}

TEST(MoveOrdering, KillerUpdate)
{
    search_node_t node = {};
    const move_t a = 0x0111, b = 0x0222, c = 0x0333;
    // The steps run on one node, so each row starts from the pair the row before left. After b the
    // pair is b, a; a again turns it into a, b; then c gives c, a and b is gone. A move already in
    // the pair is not stored twice.
    struct { move_t cutoff; move_t k0, k1; } steps[] = {
        { a, a, NO_MOVE },   // into an empty pair
        { a, a, NO_MOVE },   // already first: nothing changes
        { b, b, a },         // a new killer pushes the first one down
        { a, a, b },         // the second one comes back to the front
        { c, c, a },         // the oldest drops out
    };
    for (const auto& s : steps) {
        update_killers(&node, s.cutoff);
        EXPECT_EQ(node.killers[0], s.k0);
        EXPECT_EQ(node.killers[1], s.k1);
    }
}

} // namespace
