// The evaluation graph: one point per move of the game, the engine's score of
// the position after that move in pawns from White's side, clamped to
// +-GRAPH_LIMIT (a mate is drawn at the limit). A point the engine has not
// scored yet is drawn hollow on the zero line. A click on a point (or Enter on
// it) calls onSelect(ply); the point of the position on the board is marked,
// and so are the moves a review found to be inaccuracies, mistakes or blunders.

const SVG = 'http://www.w3.org/2000/svg';
export const GRAPH_LIMIT = 8;   // pawns at the top and bottom edge
const WIDTH = 600;
const HEIGHT = 120;
const MARGIN = 6;

function element(name, attributes = {}) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  return node;
}

// A score as the graph draws it: pawns from White's side, clamped.
export function graphValue(evaluation) {
  if (!evaluation) return null;
  if (evaluation.mate !== undefined) return evaluation.mate > 0 ? GRAPH_LIMIT : -GRAPH_LIMIT;
  return Math.max(-GRAPH_LIMIT, Math.min(GRAPH_LIMIT, evaluation.pawns));
}

export class EvalGraph {
  constructor(container, onSelect) {
    this.svg = element('svg', { viewBox: `0 0 ${WIDTH} ${HEIGHT}`, role: 'group', 'aria-label': 'Evaluation graph' });
    this.svg.classList.add('eval-graph');
    container.appendChild(this.svg);
    this.onSelect = onSelect;
  }

  // evaluations[i]: the score after move i + 1 ({pawns} or {mate}), or null;
  // marks[i]: the review's mark of move i + 1 ('blunder', ...) or null.
  draw(evaluations, currentPly, marks = []) {
    const svg = this.svg;
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    const count = evaluations.length;
    const x = (i) => MARGIN + (count <= 1 ? (WIDTH - 2 * MARGIN) / 2 : (i * (WIDTH - 2 * MARGIN)) / (count - 1));
    const y = (value) => HEIGHT / 2 - (value / GRAPH_LIMIT) * (HEIGHT / 2 - MARGIN);
    svg.appendChild(element('line', { x1: 0, x2: WIDTH, y1: HEIGHT / 2, y2: HEIGHT / 2, class: 'zero' }));
    const values = evaluations.map(graphValue);
    const known = values.map((v, i) => (v === null ? null : `${x(i).toFixed(1)},${y(v).toFixed(1)}`)).filter(Boolean);
    if (known.length > 1) svg.appendChild(element('polyline', { points: known.join(' '), class: 'line' }));
    values.forEach((value, i) => {
      const ply = i + 1;
      const point = element('circle', {
        cx: x(i).toFixed(1),
        cy: y(value ?? 0).toFixed(1),
        r: ply === currentPly ? 6 : 4,
        class: `point${value === null ? ' unknown' : ''}${ply === currentPly ? ' current' : ''}${marks[i] ? ` mark-${marks[i]}` : ''}`,
        'data-ply': ply,
        tabindex: 0,
        role: 'button',
      });
      const title = element('title');
      const evaluation = evaluations[i];
      title.textContent = `Move ${Math.ceil(ply / 2)}${ply % 2 ? '' : '...'}: ` +
        (evaluation ? (evaluation.over === '#' ? 'checkmate' : evaluation.mate !== undefined ? `mate in ${Math.abs(evaluation.mate)}` :
          evaluation.pawns.toFixed(2)) : 'not scored yet') + (marks[i] ? `, ${marks[i]}` : '');
      point.appendChild(title);
      point.addEventListener('click', () => this.onSelect(ply));
      point.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          this.onSelect(ply);
        }
      });
      svg.appendChild(point);
    });
  }
}
