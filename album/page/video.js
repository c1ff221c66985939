// Videos in the picture viewer, carried by the page only when it holds a video or a Live
// Photo. The viewer knows pictures only: before it starts, a video's figure gets a hidden
// stand-in picture of its poster, which the viewer shows like a picture and fetches with
// the neighbours, so that it takes the poster and never the clip. While such a figure is
// shown, a copy of its video takes the picture's place: the poster first, the browser's own
// controls, Space to play and pause; moving on and closing stop it; the viewer's zoom and
// swipe leave it alone (a swipe above its controls still moves on). A Live Photo's figure
// names its clip in data-live: the viewer plays it over the photo, muted and from the
// start, while the photo is held or from the Live button, and shows the photo again at its
// end or when let go.
(() => {
const attr = (element, name) => element.getAttribute(name) || '';
const blank = 'data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==';
const figures = [...document.querySelectorAll('main figure[id]')];
for (const figure of figures) {
  const video = figure.querySelector('video');
  if (!video || figure.querySelector('img')) continue;
  const poster = document.createElement('img');
  poster.hidden = true;
  poster.alt = '';
  poster.dataset.src = attr(video, 'poster') || blank;
  poster.width = +attr(video, 'width') || 16;
  poster.height = +attr(video, 'height') || 9;
  figure.append(poster);
}
addEventListener('DOMContentLoaded', () => {
const viewer = document.getElementById('viewer'), image = document.getElementById('viewer-image');
if (!viewer || !image) return;
const stage = image.parentElement, part = (name) => document.getElementById('viewer-' + name);
const liveButton = document.createElement('button');
liveButton.type = 'button';
liveButton.id = 'viewer-live';
liveButton.textContent = 'Live';
liveButton.ariaPressed = 'false';
liveButton.hidden = true;
part('original').before(liveButton);
// clip: the video shown; live: the shown photo's clip; held: the press that plays it.
let clip = null, live = null, held = null, swipe = null;
function endLive()
{
  if (!live) return;
  live.pause();
  live.hidden = true;
  liveButton.ariaPressed = 'false';
}
// The clip over the photo, where the photo is now (also zoomed).
function playLive()
{
  const box = image.getBoundingClientRect(), frame = stage.getBoundingClientRect();
  Object.assign(live.style, { left: box.left - frame.left + 'px', top: box.top - frame.top + 'px',
    width: box.width + 'px', height: box.height + 'px' });
  live.currentTime = 0;
  liveButton.ariaPressed = 'true';
  live.play().catch(endLive);
}
function leave()
{
  clearTimeout(held?.timer);
  held = swipe = null;
  // The keys keep working in the viewer when the video or the Live button that had the
  // focus goes.
  const focused = document.activeElement;
  if (focused && (focused === clip || focused === liveButton) && viewer.open) part('close').focus();
  clip?.pause();
  clip?.remove();
  endLive();
  live?.remove();
  clip = live = null;
  liveButton.hidden = true;
}
function media(source, more)
{
  const video = document.createElement('video');
  // A drag of a video that has a frame would take it away as a file, and cancel a swipe.
  video.ondragstart = (event) => event.preventDefault();
  video.playsInline = true;
  Object.assign(video, more);
  if (source.src) video.src = source.src;
  return video;
}
// The figure the viewer shows now: its address names it.
function sync()
{
  leave();
  const figure = document.getElementById(location.hash.slice(1));
  if (!figures.includes(figure) || !viewer.open) return;
  for (const video of document.querySelectorAll('main video')) video.pause();
  const source = figure.querySelector('video');
  if (source) {
    const width = +attr(source, 'width') || 16, height = +attr(source, 'height') || 9;
    const fit = Math.max(1, Math.min(innerWidth - 16, (innerHeight - 150) * width / height)) / width;
    // Without a poster, the clip's first frame stands for one.
    const poster = attr(source, 'poster');
    clip = media(source, { id: 'viewer-video', controls: true, preload: poster ? 'none' : 'metadata',
      width: Math.round(width * fit), height: Math.round(height * fit) });
    if (poster) clip.poster = poster;
    clip.append(...[...source.querySelectorAll('source')].map((element) => element.cloneNode()));
    stage.append(clip);
  } else if (figure.dataset.live) {
    live = media({ src: figure.dataset.live }, { className: 'viewer-live', muted: true, preload: 'auto', hidden: true });
    live.onplaying = () => (live.hidden = false);
    live.onended = endLive;
    // A clip this browser cannot play (an original in HEVC) leaves the photo a photo.
    live.onerror = () => {
      endLive();
      liveButton.hidden = true;
    };
    stage.append(live);
    liveButton.hidden = false;
  }
}
new MutationObserver(sync).observe(image, { attributeFilter: ['src'] });
viewer.addEventListener('close', leave);
function toggle(video)
{
  if (video.paused) video.play().catch(() => {});
  else video.pause();
}
// Space plays and pauses the video, wherever the focus is in the viewer (on a button it
// would press it).
for (const type of ['keydown', 'keyup']) viewer.addEventListener(type, (event) => {
  if (event.key !== ' ' || !clip || event.ctrlKey || event.altKey || event.metaKey) return;
  event.preventDefault();
  event.stopPropagation();
  if (type === 'keydown' && !event.repeat) toggle(clip);
}, true);
liveButton.onclick = () => (live && live.paused ? playLive() : endLive());
// Over a video, the stage's gestures are not started: its controls get the pointer. A
// swipe that starts above the controls moves on.
for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel', 'wheel']) viewer.addEventListener(type, (event) => {
  if (!clip || !stage.contains(event.target)) return;
  event.stopPropagation();
  if (type === 'pointerdown' && (event.target !== clip || event.offsetY < clip.offsetHeight - 64))
    swipe = { id: event.pointerId, x: event.clientX, y: event.clientY };
  if (type !== 'pointerup' || swipe?.id !== event.pointerId) return;
  const moveX = event.clientX - swipe.x, moveY = event.clientY - swipe.y;
  swipe = null;
  const to = part(moveX < 0 ? 'next' : 'previous');
  if (Math.abs(moveX) > 40 && Math.abs(moveX) > Math.abs(moveY) && !to.hidden) to.click();
}, true);
// A photo held still plays its clip until it is let go.
stage.addEventListener('pointerdown', (event) => {
  if (!live || !event.isPrimary || held) return;
  held = { id: event.pointerId, x: event.clientX, y: event.clientY, timer: setTimeout(playLive, 300) };
});
stage.addEventListener('pointermove', (event) => {
  if (held?.id === event.pointerId && Math.hypot(event.clientX - held.x, event.clientY - held.y) > 10) {
    clearTimeout(held.timer);
    held.timer = 0;
  }
});
for (const type of ['pointerup', 'pointercancel']) stage.addEventListener(type, (event) => {
  if (held?.id !== event.pointerId) return;
  clearTimeout(held.timer);
  held = null;
  endLive();
});
stage.addEventListener('contextmenu', (event) => live && event.preventDefault());
if (viewer.open) sync();
});
})();
