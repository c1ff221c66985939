// The picture viewer: a thumbnail or a picture opens its picture large in a dialog, with
// previous / next (buttons, arrow keys, Home / End, a swipe), the address naming the picture.
(() => {
const figs = [...document.querySelectorAll('main figure[id]')];
if (!figs.length || !window.HTMLDialogElement) return;
document.body.insertAdjacentHTML('beforeend', '<dialog id="viewer" aria-label="Picture viewer">'
  + '<div class="vbar"><p id="vn" aria-live="polite"></p><a id="vo" href="">Original</a>'
  + '<button type="button" id="vx" aria-label="Close" autofocus>\u2715</button></div>'
  + '<div class="vpic"><img id="vi" alt=""></div><div class="vtext"><h2 id="vh"></h2><div id="vd"></div></div>'
  + '<button type="button" class="vnav" id="vp" aria-label="Previous picture">\u2039</button>'
  + '<button type="button" class="vnav" id="vq" aria-label="Next picture">\u203a</button></dialog>');
const $ = (id) => document.getElementById(id);
const d = $('viewer'), img = $('vi'), n = figs.length;
let at = 0, opener = null, tx = null, ty = 0;
const index = (id) => figs.findIndex((f) => f.id === id);
const picOf = (f) => f.querySelector('img');
const attr = (el, name) => el.getAttribute(name) || '';
// The width that fits the screen, at most that of the largest copy.
function fit(s) {
  const w = +attr(s, 'width') || 1, h = +attr(s, 'height') || 1;
  const largest = Math.max(w, ...attr(s, 'srcset').split(',').map((c) => parseInt(c.trim().split(/\s+/)[1]) || 0));
  return [Math.max(1, Math.round(Math.min(largest, innerWidth - 16, (innerHeight - 150) * w / h))), h / w];
}
function put(el, s, w) {
  el.sizes = w + 'px';
  el.srcset = attr(s, 'srcset');
  el.src = attr(s, 'src');
}
function show(i) {
  at = (i + n) % n;
  const f = figs[at], s = picOf(f), [w, r] = fit(s), h2 = f.querySelector('h2'), cap = f.querySelector('figcaption');
  img.width = w;
  img.height = Math.round(w * r);
  img.alt = s.alt;
  put(img, s, w);
  $('vh').textContent = h2 ? h2.textContent : '';
  $('vh').hidden = !h2;
  $('vd').innerHTML = cap ? cap.innerHTML : '';
  $('vn').textContent = (at + 1) + ' of ' + n;
  $('vo').href = attr(f.querySelector('a'), 'href');
  history.replaceState(history.state, '', '#' + f.id);
  // The next picture's copy, fetched while this one is looked at.
  const next = picOf(figs[(at + 1) % n]);
  put(new Image(), next, fit(next)[0]);
}
function open(i, from, state) {
  opener = from;
  if (state) history.pushState(state, '', '#' + figs[i].id);
  if (!d.open) d.showModal();
  show(i);
}
d.addEventListener('close', () => {
  const v = history.state && history.state.viewer;
  if (v === 1) history.back();
  else if (v === 2) history.replaceState(null, '', location.pathname + location.search);
  (opener || document.querySelector('.thumbs a[href="#' + figs[at].id + '"]') || picOf(figs[at])).focus();
});
addEventListener('popstate', () => {
  const i = index(location.hash.slice(1));
  if (history.state && history.state.viewer && i >= 0) open(i, opener);
  else if (d.open) d.close();
});
document.addEventListener('click', (e) => {
  const a = e.target.closest('a');
  if (!a || e.button || e.ctrlKey || e.metaKey || e.shiftKey || e.altKey || d.contains(a)) return;
  const f = a.closest('main figure[id]');
  const i = f ? figs.indexOf(f) : a.closest('.thumbs') ? index(attr(a, 'href').slice(1)) : -1;
  if (i < 0) return;
  e.preventDefault();
  open(i, a, { viewer: 1 });
});
d.addEventListener('click', (e) => {
  if (e.target === d) d.close();
  else if (e.target.closest('#vx')) d.close();
  else if (e.target.closest('#vp')) show(at - 1);
  else if (e.target.closest('#vq')) show(at + 1);
});
d.addEventListener('keydown', (e) => {
  const to = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: n - 1 }[e.key];
  if (to === undefined) return;
  e.preventDefault();
  show(to);
});
d.addEventListener('touchstart', (e) => {
  if (e.touches.length === 1) [tx, ty] = [e.touches[0].clientX, e.touches[0].clientY];
}, { passive: true });
d.addEventListener('touchend', (e) => {
  if (tx === null) return;
  const t = e.changedTouches[0], dx = t.clientX - tx, dy = t.clientY - ty;
  tx = null;
  if (Math.abs(dx) > 40 && Math.abs(dx) > Math.abs(dy)) show(at + (dx < 0 ? 1 : -1));
});
// A link to a picture opens it in the viewer.
const first = index(location.hash.slice(1));
if (first >= 0) {
  history.replaceState({ viewer: (history.state && history.state.viewer) || 2 }, '');
  open(first, null, null);
}
})();
