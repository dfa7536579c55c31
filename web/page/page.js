'use strict';
// The page of the web port: login, then the dial (blue arrow: shaft, red kite: target,
// set by tapping or dragging), Stopp, Links, Rechts, the host's log and who is connected.
// Messages to the host: "goto N", "stop", "left", "right", "take"; from it, JSON.

const $ = (id) => document.getElementById(id);
const kLogLines = 25;
// The dial's geometry, in the face's 270 pixels as pelmora draws it.
const kCenter = 135, kInner = 105, kHalf = 52.5, kOuter = 115;

let socket = null;
let inControl = false;
let me = '';
let ist = null, soll = null;
let dragTarget = null;  // the target being dragged, not yet sent

const face = new Image();
face.onload = draw;
face.src = '/dialface.png';

function point(radians, r) {
  return [kCenter + Math.sin(radians) * r, kCenter - Math.cos(radians) * r];
}

function draw() {
  const canvas = $('dial');
  const g = canvas.getContext('2d');
  g.setTransform(canvas.width / 270, 0, 0, canvas.height / 270, 0, 0);
  g.clearRect(0, 0, 270, 270);
  if (face.complete && face.naturalWidth > 0) g.drawImage(face, 0, 0, 270, 270);
  const target = dragTarget ?? soll;
  if (target !== null) {
    const p = target / 180 * Math.PI, five = Math.PI / 36;
    g.fillStyle = g.strokeStyle = '#ff0000';
    g.beginPath();
    g.moveTo(...point(p - five, kHalf));
    g.lineTo(...point(p, kInner));
    g.lineTo(...point(p + five, kHalf));
    g.lineTo(kCenter, kCenter);
    g.closePath();
    g.fill();
  }
  if (ist !== null) {
    const q = ist / 180 * Math.PI;
    g.strokeStyle = '#0000ff';
    g.lineWidth = 2;
    g.beginPath();
    g.moveTo(kCenter, kCenter);
    g.lineTo(...point(q, kOuter));
    g.lineTo(...point(q - 0.1, kInner));
    g.moveTo(...point(q, kOuter));
    g.lineTo(...point(q + 0.1, kInner));
    g.stroke();
  }
}

function degrees(value) { return value === null ? '–' : value + '°'; }

function showReadout() {
  $('ist').textContent = degrees(ist);
  $('soll').textContent = degrees(dragTarget ?? soll);
}

function send(text) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
}

// ---- Login and connection ----

function showLogin(message) {
  $('main').hidden = true;
  $('login').hidden = false;
  $('loginMessage').textContent = message;
  $('connection').textContent = '';
  $('password').focus();
}

async function login(event) {
  event.preventDefault();
  const button = $('loginButton');
  button.disabled = true;
  $('loginMessage').textContent = 'Anmeldung ...';
  try {
    // The password goes as the body of a POST, never in the address.
    const answer = await fetch('/login', {
      method: 'POST', body: $('password').value, credentials: 'same-origin',
      headers: {'Content-Type': 'text/plain;charset=UTF-8'},
    });
    if (answer.status === 204) {
      $('password').value = '';
      connect(true);
    } else {
      $('loginMessage').textContent = answer.status === 403 ? 'kein Zugang erlaubt'
                                                            : 'Fehler ' + answer.status;
    }
  } catch (e) {
    $('loginMessage').textContent = 'keine Verbindung zum Host';
  } finally {
    button.disabled = false;
  }
}

// Opens the WebSocket with the session cookie; without a session the host refuses it
// and the login form shows. A connection that ends is tried once more.
function connect(afterLogin) {
  const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
  let opened = false;
  ws.onopen = () => {
    opened = true;
    socket = ws;
    $('login').hidden = true;
    $('main').hidden = false;
    $('connection').textContent = 'verbunden';
  };
  ws.onmessage = (event) => handle(JSON.parse(event.data));
  ws.onclose = () => {
    if (socket === ws) socket = null;
    if (opened) {
      $('connection').textContent = 'Verbindung getrennt';
      setControl(false, '');
      setTimeout(() => connect(false), 1000);
    } else {
      showLogin(afterLogin ? 'Verbindung abgewiesen' : '');
    }
  };
}

// ---- What the host sends ----

function handle(m) {
  switch (m.t) {
    case 'hello':
      me = m.you;
      $('log').textContent = '';
      for (const line of m.log) appendLog(line);
      break;
    case 'pos':
      ist = m.ist;
      soll = m.soll;
      $('letter').textContent = m.z;
      showReadout();
      draw();
      break;
    case 'log': appendLog(m.line); break;
    case 'who': showWho(m); break;
    case 'refused': $('notice').textContent = m.text; break;
  }
}

function appendLog(line) {
  const log = $('log');
  const lines = log.textContent === '' ? [] : log.textContent.split('\n');
  lines.push(line);
  log.textContent = lines.slice(-kLogLines).join('\n');
  log.scrollTop = log.scrollHeight;
}

function setControl(control, controller) {
  inControl = control;
  $('left').disabled = $('right').disabled = !control;
  $('take').hidden = control;
  $('controlState').textContent = control ? 'Sie steuern'
      : controller ? 'Sie beobachten: ' + controller + ' steuert' : 'Niemand steuert';
  $('dial').classList.toggle('watching', !control);
  if (control) $('notice').textContent = '';
}

function showWho(m) {
  setControl(m.control, m.controller);
  const list = $('who');
  list.textContent = '';
  const add = (text) => { const item = document.createElement('li'); item.textContent = text; list.append(item); };
  for (const name of m.pages) {
    add(name + (name === me ? ' – diese Seite' : '') + (name === m.controller ? ' – steuert' : ''));
  }
  for (const other of m.others) add(other);
}

// ---- Input ----

function angleAt(event) {
  const rect = $('dial').getBoundingClientRect();
  const dx = (event.clientX - rect.left) * 270 / rect.width - kCenter;
  const dy = kCenter - (event.clientY - rect.top) * 270 / rect.height;
  if (dx === 0 && dy === 0) return null;
  return (Math.round(Math.atan2(dx, dy) * 180 / Math.PI) + 360) % 360;
}

function dialDown(event) {
  if (!inControl) {
    $('notice').textContent = 'Nur beobachten: erst Steuerung übernehmen';
    return;
  }
  const angle = angleAt(event);
  if (angle === null) return;
  $('dial').setPointerCapture(event.pointerId);
  dragTarget = angle;
  showReadout();
  draw();
}

function dialMove(event) {
  if (dragTarget === null) return;
  const angle = angleAt(event);
  if (angle === null) return;
  dragTarget = angle;
  showReadout();
  draw();
}

// The target goes to the host when the finger or button lets go, as in pelmora.
function dialUp() {
  if (dragTarget === null) return;
  soll = dragTarget;
  dragTarget = null;
  send('goto ' + soll);
  showReadout();
  draw();
}

function stop(event) {
  if (event.type === 'click' && event.detail !== 0) return;  // a pointer stopped already on the way down
  send('stop');
}

document.addEventListener('DOMContentLoaded', () => {
  $('loginForm').addEventListener('submit', login);
  const dial = $('dial');
  dial.addEventListener('pointerdown', dialDown);
  dial.addEventListener('pointermove', dialMove);
  dial.addEventListener('pointerup', dialUp);
  dial.addEventListener('pointercancel', () => { dragTarget = null; showReadout(); draw(); });
  $('stop').addEventListener('pointerdown', stop);
  $('stop').addEventListener('click', stop);
  $('left').addEventListener('click', () => send('left'));
  $('right').addEventListener('click', () => send('right'));
  $('take').addEventListener('click', () => send('take'));
  setControl(false, '');
  draw();
  connect(false);
});
