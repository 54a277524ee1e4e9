// Reordering by dragging, with a mouse, a pen or a finger (pointer events).
// A finger drags only by an item's grip, so that it can still scroll the
// page everywhere else.

const START_AFTER = 6;  // pixels moved before a press becomes a drag
const EDGE = 48;        // pixels from the scroller's edge where it scrolls

// container holds the items (matching selector); horizontal compares the
// pointer with an item's middle from left to right (a grid), else top to
// bottom (a list). drop(from, to): the dragged item's index and the index
// of the item it goes before (the count: at the end). allowed() can
// refuse a drag (during a run).
export function dragSort(container, { selector, horizontal = false, drop, allowed = () => true }) {
  let press = null;
  let mark = null;
  const scroller = document.querySelector('.main');

  const items = () => [...container.querySelectorAll(selector)];
  const unmark = () => {
    mark?.classList.remove('drop-before', 'drop-after');
    mark = null;
  };
  // Where the item would land: before the item under the pointer, or after it.
  const target = (x, y) => {
    const over = document.elementFromPoint(x, y)?.closest(selector);
    if (!over || !container.contains(over)) return null;
    const r = over.getBoundingClientRect();
    const after = horizontal ? x > r.left + r.width / 2 : y > r.top + r.height / 2;
    return { over, after, to: items().indexOf(over) + (after ? 1 : 0) };
  };

  container.addEventListener('pointerdown', (e) => {
    const item = e.target.closest(selector);
    if (!item || e.button !== 0 || e.target.closest('button, input, a') || !allowed()) return;
    if (e.pointerType === 'touch' && !e.target.closest('.grip')) return;
    press = { item, id: e.pointerId, x: e.clientX, y: e.clientY, dragging: false };
  });

  container.addEventListener('pointermove', (e) => {
    if (!press || e.pointerId !== press.id) return;
    if (!press.dragging) {
      if (Math.hypot(e.clientX - press.x, e.clientY - press.y) < START_AFTER) return;
      press.dragging = true;
      press.item.setPointerCapture(e.pointerId);
      press.item.classList.add('dragging');
    }
    e.preventDefault();
    const r = scroller.getBoundingClientRect();
    if (e.clientY < r.top + EDGE) scroller.scrollBy(0, -16);
    else if (e.clientY > r.bottom - EDGE) scroller.scrollBy(0, 16);
    const t = target(e.clientX, e.clientY);
    unmark();
    if (t && t.over !== press.item) {
      mark = t.over;
      mark.classList.add(t.after ? 'drop-after' : 'drop-before');
    }
  });

  const end = (e, commit) => {
    if (!press || e.pointerId !== press.id) return;
    const { item, dragging } = press;
    press = null;
    unmark();
    if (!dragging) return;
    item.classList.remove('dragging');
    // The click that ends a drag (dispatched with the release) selects nothing.
    const swallow = (c) => c.stopPropagation();
    container.addEventListener('click', swallow, { capture: true, once: true });
    setTimeout(() => container.removeEventListener('click', swallow, { capture: true }));
    const t = commit && target(e.clientX, e.clientY);
    if (t) drop(items().indexOf(item), t.to);
  };
  container.addEventListener('pointerup', (e) => end(e, true));
  container.addEventListener('pointercancel', (e) => end(e, false));
}

// list with the item at from moved to before index to (as dragSort gives it).
export function moveItem(list, from, to) {
  const [item] = list.splice(from, 1);
  list.splice(to > from ? to - 1 : to, 0, item);
  return to > from ? to - 1 : to;
}
