// The board's move input: drags and clicks on cm-chessboard, the promotion
// dialog, and premoves. The board takes the user's pieces at any time in play
// mode: a drag that ends after the engine's reply is played in the new
// position, and one that ends before it is kept as a premove and played after
// it when legal. The input is switched only when the side it takes changes,
// so a redraw never drops a drag.
//
// The module knows the game only through the hooks it is handed:
//   position()         the position shown (a chess.js game), now
//   userToMove(chess)  whether the user may move there
//   engineToMove(chess) whether the engine is on move there
//   premove(move)      keep {from, to} as the premove
//   move(move)         play the user's move ({from, to, promotion}); whether it was played
//   redraw()           show the page again (a promotion given up)
import { COLOR, INPUT_EVENT_TYPE } from 'cm-chessboard/src/Chessboard.js';
import { PROMOTION_DIALOG_RESULT_TYPE } from 'cm-chessboard/src/extensions/promotion-dialog/PromotionDialog.js';

export function createBoardInput(board, hooks) {
  let takes;   // the side the board takes moves for: 'w', 'b', 'both' or null (undefined: not set yet)

  function onBoardInput(event) {
    // The position now, not when the drag began: the engine may have moved since.
    const chess = hooks.position();
    switch (event.type) {
      case INPUT_EVENT_TYPE.moveInputStarted: {
        if (!hooks.userToMove(chess)) return hooks.engineToMove(chess);   // a premove is made while the engine thinks
        const moves = chess.moves({ square: event.squareFrom, verbose: true });
        board.addLegalMovesMarkers(moves);
        return moves.length > 0;
      }
      case INPUT_EVENT_TYPE.validateMoveInput: {
        if (!hooks.userToMove(chess)) {
          if (hooks.engineToMove(chess)) hooks.premove({ from: event.squareFrom, to: event.squareTo });
          return false;
        }
        const candidates = chess.moves({ square: event.squareFrom, verbose: true }).filter((m) => m.to === event.squareTo);
        if (candidates.length === 0) return false;
        if (candidates[0].promotion) {
          board.showPromotionDialog(event.squareTo, chess.turn() === 'w' ? COLOR.white : COLOR.black, (result) => {
            if (result && result.type === PROMOTION_DIALOG_RESULT_TYPE.pieceSelected) {
              hooks.move({ from: event.squareFrom, to: event.squareTo, promotion: result.piece.charAt(1) });
            } else {
              hooks.redraw();
            }
          });
          return true;
        }
        setTimeout(() => hooks.move({ from: event.squareFrom, to: event.squareTo }));
        return true;
      }
      case INPUT_EVENT_TYPE.moveInputCanceled:
      case INPUT_EVENT_TYPE.moveInputFinished:
        board.removeLegalMovesMarkers();
        return true;
      default:
        return true;
    }
  }

  return {
    // The board takes moves for `side` ('w', 'b', 'both' or null: none); the
    // input is switched only when that changes, as switching it during a
    // drag would drop it.
    take(side) {
      if (side === takes) return;
      takes = side;
      board.disableMoveInput();
      if (side) board.enableMoveInput(onBoardInput, side === 'both' ? undefined : side === 'w' ? COLOR.white : COLOR.black);
    },

    // Plays a premove after the engine's reply, when it is legal then.
    playPremove(premove) {
      const chess = hooks.position();
      if (!hooks.userToMove(chess)) return;
      const candidates = chess.moves({ square: premove.from, verbose: true }).filter((m) => m.to === premove.to);
      if (candidates.length === 0) return;
      hooks.move({ from: premove.from, to: premove.to, promotion: candidates[0].promotion ? 'q' : undefined });
    },
  };
}
