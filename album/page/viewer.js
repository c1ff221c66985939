// The picture viewer: a thumbnail or a picture opens its picture large in a dialog, with
// previous / next (buttons, arrow keys, Home / End, a swipe), the address naming the picture;
// zoom (a double tap or click, a pinch, the wheel) to the original's full detail, a drag to
// pan; full screen (a button and F) and a download of the original. A picture that cannot be
// loaded is shown as its name and a link to the original.
(() => {
const figures = [...document.querySelectorAll('main figure[id]')];
const part = (name) => document.getElementById('viewer-' + name), words = part('words');
if (!figures.length || !window.HTMLDialogElement || !words) return;
// The page's words, in English where the page's language has none.
const say = JSON.parse(words.textContent), own = say.lang ? ` lang="${say.lang}"` : '';
const nav = ' class="viewer-nav"' + own, button = (name, more, text) => `<button type="button" id="viewer-${name}" aria-label="${say[name]}"${more}>${text}</button>`;
document.body.insertAdjacentHTML('beforeend', `<dialog id="viewer" aria-label="${say.viewer}">`
  + `<div class="viewer-bar"${own}><p id="viewer-count"></p><p id="viewer-status" aria-live="polite"></p>`
  + `<a id="viewer-original">${say.original}</a><a id="viewer-download" download>${say.download}</a>`
  + button('fullscreen', ' aria-pressed="false"', '⛶') + button('close', ' autofocus', '✕') + '</div>'
  + '<div class="viewer-picture"><img id="viewer-image" alt=""><a id="viewer-missing" hidden></a></div>'
  + '<div class="viewer-text"><h2 id="viewer-heading"></h2><div id="viewer-description"></div></div>'
  + button('previous', nav, '‹') + button('next', nav, '›') + '</dialog>');
const viewer = document.getElementById('viewer'), count = figures.length;
const missing = part('missing'), alone = count === 1;
part('previous').hidden = part('next').hidden = alone;
let shown = 0, opener = null;
const figureIndex = (id) => figures.findIndex((figure) => figure.id === id);
const pictureOf = (figure) => figure.querySelector('img'), linkOf = (figure) => figure.querySelector('a');
const attr = (element, name) => element.getAttribute(name) || '';
const size = (picture, side) => +attr(picture, side) || 1;
// A picture's copies, also while they wait to be loaded.
const copy = (picture, name) => picture.dataset[name] || attr(picture, name);
// 1 in a history entry the viewer added, 2 in that of a page opened at a picture.
const viewerMark = () => history.state?.viewer;

// The viewer's copies of a picture: the page's and, where the original is wider than the
// 2x copy, the viewer copy, fitted into 2560 x 1600.
function viewerCopies(picture)
{
  const set = copy(picture, 'srcset'), full = +picture.parentNode.dataset.width;
  const [, stem, type, width] = set.match(/(\S+)\.2x(\.\w+) (\d+)w$/) || [];
  return width < full ? `${set}, ${stem}.view${type} ${Math.round(Math.min(full, 2560, 1600 * size(picture, 'width') / size(picture, 'height')))}w` : set;
}
// The width that fits the screen, at most that of the largest copy.
function fittedWidth(picture)
{
  const width = size(picture, 'width'), largest = Math.max(width, ...(viewerCopies(picture).match(/ \d+w/g) || []).map(parseFloat));
  return Math.max(1, Math.round(Math.min(largest, innerWidth - 16, (innerHeight - 150) * width / size(picture, 'height'))));
}
function loadCopies(image, picture, width)
{
  image.sizes = width + 'px';
  image.srcset = viewerCopies(picture);
  image.src = copy(picture, 'src');
}
const image = part('image'), stage = image.parentElement;
image.draggable = false;
function showPicture(picture)
{
  const width = fittedWidth(picture);
  zoom = 1;
  panBy(0, 0);
  image.hidden = false;
  missing.hidden = true;
  image.width = width;
  image.height = Math.round(width * size(picture, 'height') / size(picture, 'width'));
  image.alt = picture.alt;
  loadCopies(image, picture, width);
}
function showText(figure)
{
  const heading = figure.querySelector('h2'), caption = figure.querySelector('figcaption');
  part('heading').innerHTML = heading?.innerHTML ?? '';
  part('heading').hidden = !heading;
  part('description').innerHTML = caption?.innerHTML ?? '';
  // A picture that cannot be loaded is shown as its name, linked to the original.
  const original = attr(linkOf(figure), 'href'), name = decodeURIComponent(original);
  part('count').textContent = say.place.replace('%1', shown + 1).replace('%2', count);
  part('status').textContent = name + ', ' + part('count').textContent;
  part('original').href = part('download').href = missing.href = original;
  missing.textContent = name;
}
function show(index)
{
  shown = (index + count) % count;
  showPicture(pictureOf(figures[shown]));
  showText(figures[shown]);
  history.replaceState(history.state, '', '#' + figures[shown].id);
  // The next and the previous picture, fetched while this one is looked at.
  for (const step of [1, -1]) {
    const near = pictureOf(figures[(shown + step + count) % count]);
    loadCopies(new Image(), near, fittedWidth(near));
  }
}
image.onerror = () => {
  image.hidden = true;
  missing.hidden = false;
};
function open(index, from, state)
{
  opener = from;
  if (state) history.pushState(state, '', '#' + figures[index].id);
  if (!viewer.open) viewer.showModal();
  show(index);
  part('close').focus();
}

// Closed: the address loses the picture; the focus goes back to the opener or the thumbnail.
viewer.onclose = () => {
  if (document.fullscreenElement) document.exitFullscreen();
  if (viewerMark() === 1) history.back();
  else if (viewerMark() === 2) history.replaceState(null, '', location.pathname + location.search);
  const figure = figures[shown];
  (opener || document.querySelector('.thumbs a[href="#' + figure.id + '"]') || pictureOf(figure)).focus();
};
// The address names a picture (Back, Forward, or a picture's anchor put in the address): it
// is shown; it names none: the viewer closes.
onpopstate = onhashchange = () => {
  const index = figureIndex(location.hash.slice(1));
  if (index < 0) {
    if (viewer.open) viewer.close();
    return;
  }
  if (!viewerMark()) history.replaceState({ viewer: 2 }, '');
  if (!viewer.open || index !== shown) open(index, opener);
};
// The picture a link of the page opens, or -1: a thumbnail or a picture's own link; links
// in a description are followed.
function linkedIndex(link)
{
  const index = figures.indexOf(link.parentElement);
  if (index >= 0 && link === linkOf(figures[index])) return index;
  return link.closest('.thumbs') ? figureIndex(attr(link, 'href').slice(1)) : -1;
}
// A click with a modifier key or another button is the browser's.
document.onclick = (event) => {
  const link = event.target.closest('a');
  if (!link || event.button || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
  const index = linkedIndex(link);
  if (index < 0) return;
  event.preventDefault();
  open(index, link, { viewer: 1 });
};
const fullScreen = part('fullscreen');
fullScreen.hidden = !document.fullscreenEnabled;
function toggleFullScreen()
{
  if (document.fullscreenElement) document.exitFullscreen();
  else if (document.fullscreenEnabled) document.documentElement.requestFullscreen();
}
document.onfullscreenchange = () => (fullScreen.ariaPressed = !!document.fullscreenElement);
viewer.onclick = ({ target }) => {
  if (target === fullScreen) toggleFullScreen();
  else if (target === viewer || target.closest('#viewer-close')) viewer.close();
  else if (target.closest('#viewer-previous')) show(shown - 1);
  else if (target.closest('#viewer-next')) show(shown + 1);
};
viewer.onkeydown = (event) => {
  if (event.key.toLowerCase() === 'f' && !event.ctrlKey && !event.altKey && !event.metaKey) toggleFullScreen();
  if (alone) return;
  const to = { ArrowLeft: shown - 1, ArrowRight: shown + 1, Home: 0, End: count - 1 }[event.key];
  if (to === undefined) return;
  event.preventDefault();
  show(to);
};

// Zoomed, the picture is scaled by zoom about its centre and moved by (panX, panY), within
// its own zoomed size; the original joins its copies, so that the browser loads it when the
// zoomed width needs more than the largest copy.
let zoom = 1, panX = 0, panY = 0, gesture = null, lastTap = 0;
const pointers = new Map();
// The zoom at which each pixel of the original takes a pixel of the screen, at least 2.
const fullZoom = () => Math.max(2, Math.max(linkOf(figures[shown]).dataset.width || 0, image.naturalWidth)
  / (image.offsetWidth * devicePixelRatio));
const clamp = (value, low, high) => Math.max(low, Math.min(high, value));
function panBy(moveX, moveY)
{
  const limitX = image.offsetWidth * (zoom - 1) / 2, limitY = image.offsetHeight * (zoom - 1) / 2;
  panX = clamp(panX + moveX, -limitX, limitX);
  panY = clamp(panY + moveY, -limitY, limitY);
  image.style.transform = `translate(${panX}px,${panY}px) scale(${zoom})`;
}
// Zooms to the given zoom, the point (x, y) of the screen staying where it is.
function zoomTo(to, x, y)
{
  const box = stage.getBoundingClientRect(), link = linkOf(figures[shown]), original = attr(link, 'href');
  to = clamp(to, 1, fullZoom());
  x -= box.left + box.width / 2;
  y -= box.top + box.height / 2;
  panX = x - (x - panX) * to / zoom;
  panY = y - (y - panY) * to / zoom;
  zoom = to;
  panBy(0, 0);
  if (zoom > 1 && image.srcset && !image.srcset.includes(` ${original} `))
    image.srcset += `, ${original} ${link.dataset.width}w`;
  image.sizes = Math.round(image.offsetWidth * zoom) + 'px';
}
const distance = (a, b) => Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);
// The stage keeps a pointer until it is lifted, also outside it.
stage.onpointerdown = (event) => {
  stage.setPointerCapture(event.pointerId);
  pointers.set(event.pointerId, event);
  const [a, b] = pointers.values();
  gesture = b ? { pinch: distance(a, b), zoom } : { x: event.clientX, y: event.clientY };
};
// Two pointers pinch; one pans a zoomed picture.
stage.onpointermove = (event) => {
  const last = pointers.get(event.pointerId);
  if (!last) return;
  pointers.set(event.pointerId, event);
  const [a, b] = pointers.values();
  if (b) zoomTo(gesture.zoom * distance(a, b) / gesture.pinch, (a.clientX + b.clientX) / 2, (a.clientY + b.clientY) / 2);
  else if (zoom > 1) panBy(event.clientX - last.clientX, event.clientY - last.clientY);
};
// A pointer lifted without moving is a tap, two in a row zoom in or back; one moved
// sideways is a swipe, unless the picture is zoomed.
stage.onpointerup = stage.onpointercancel = (event) => {
  if (!pointers.delete(event.pointerId) || gesture.pinch) return;
  const moveX = event.clientX - gesture.x, moveY = event.clientY - gesture.y;
  if (Math.hypot(moveX, moveY) < 10) {
    const second = event.timeStamp - lastTap < 400;
    if (second) zoomTo(zoom > 1 ? 1 : fullZoom(), event.clientX, event.clientY);
    lastTap = second ? 0 : event.timeStamp;
  } else if (zoom === 1 && !alone && Math.abs(moveX) > 40 && Math.abs(moveX) > Math.abs(moveY)) {
    show(shown + (moveX < 0 ? 1 : -1));
  }
};
stage.onwheel = (event) => {
  event.preventDefault();
  zoomTo(zoom * Math.exp(-event.deltaY / 300), event.clientX, event.clientY);
};
// Escape takes a zoomed picture back first.
viewer.oncancel = (event) => {
  if (zoom === 1) return;
  event.preventDefault();
  zoomTo(1, 0, 0);
};

// The pictures below the first screen wait until the reader scrolls near them: the browser's
// own lazy loading fetches them a screen or two ahead, on a phone before the thumbnails.
const sources = ['srcset', 'src'];
const waiting = new IntersectionObserver((entries) => entries.forEach(({ isIntersecting, target }) => {
  if (!isIntersecting) return;
  waiting.unobserve(target);
  for (const name of sources) if (target.dataset[name]) target[name] = target.dataset[name];
}), { rootMargin: '50% 0px' });
for (const picture of figures.map(pictureOf)) {
  if (picture.getBoundingClientRect().top < innerHeight * 1.5) continue;
  for (const name of sources) picture.dataset[name] = attr(picture, name);
  picture.removeAttribute('srcset');
  picture.src = 'data:,';
  waiting.observe(picture);
}

// A link to a picture opens it in the viewer.
const first = figureIndex(location.hash.slice(1));
if (first >= 0) {
  history.replaceState({ viewer: viewerMark() || 2 }, '');
  open(first, null, null);
}
})();
