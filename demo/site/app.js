"use strict";

// Made-up people: this page ships with the demo and must never hold real patient data.
const PATIENTS = [
  { name: "Aldo Brennecke", room: "301", time: "08:00", status: "seen" },
  { name: "Mirela Justova", room: "302", time: "08:30", status: "seen" },
  { name: "Pim van Ostrander", room: "304", time: "09:00", status: "seen" },
  { name: "Consolata Ferroni", room: "305", time: "09:45", status: "waiting" },
  { name: "Jasper Quillfeather", room: "307", time: "10:15", status: "waiting" },
  { name: "Noor Haddadine", room: "308", time: "11:00", status: "upcoming" },
  { name: "Ilse Marwitzky", room: "310", time: "11:30", status: "upcoming" },
  { name: "Teodor Lumbrescu", room: "311", time: "13:00", status: "upcoming" },
  { name: "Yara Okonkwe-Dahl", room: "312", time: "13:30", status: "upcoming" },
  { name: "Benedikt Sorrowby", room: "314", time: "14:15", status: "upcoming" },
  { name: "Liesel Tannhaver", room: "315", time: "15:00", status: "upcoming" },
  { name: "Ruairi Penhallow", room: "316", time: "15:45", status: "upcoming" },
];

const NOTE_KEY = "tavimor-demo-note";
const NOTE_COOKIE = "tavimor_demo_note";

// Tells the demo server what the page got, so the run script and the tests can see it in the
// server's log without reading the page. Failures are ignored: the page works without it.
function report(kind, result) {
  const query = new URLSearchParams({ kind, result });
  return fetch(`/report?${query}`, { cache: "no-store" }).catch(() => {});
}

function show(kind, result) {
  const output = document.getElementById(`result-${kind}`);
  output.textContent = result;
  output.className = result === "granted" ? "granted"
                   : result === "denied" ? "denied"
                   : "error";
  return report(kind, result);
}

function errorResult(error) {
  if (error && error.name === "NotAllowedError") return "denied";
  return (error && error.name) || "Error";
}

async function askCapture(kind) {
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) return "unavailable";
  const constraints = kind === "camera" ? { video: true } : { audio: true };
  const stream = await navigator.mediaDevices.getUserMedia(constraints);
  // Only the answer matters here: release the device at once.
  stream.getTracks().forEach((track) => track.stop());
  return "granted";
}

function askLocation() {
  if (!navigator.geolocation) return Promise.resolve("unavailable");
  return new Promise((resolve) => {
    navigator.geolocation.getCurrentPosition(
      () => resolve("granted"),
      (error) => {
        const names = { 1: "denied", 2: "PositionUnavailableError", 3: "TimeoutError" };
        resolve(names[error.code] || "Error");
      },
      { timeout: 15000, maximumAge: 0 });
  });
}

async function askNotifications() {
  if (!("Notification" in window)) return "unavailable";
  // "default" means the question was dismissed without an answer.
  return await Notification.requestPermission();
}

async function askClipboard() {
  if (!navigator.clipboard || !navigator.clipboard.readText) return "unavailable";
  // The text itself stays on the page: only whether reading was allowed is shown or reported.
  await navigator.clipboard.readText();
  return "granted";
}

const ASK = {
  camera: () => askCapture("camera"),
  microphone: () => askCapture("microphone"),
  location: askLocation,
  notifications: askNotifications,
  clipboard: askClipboard,
};

async function onPermissionButton(event) {
  const kind = event.currentTarget.dataset.permission;
  const output = document.getElementById(`result-${kind}`);
  output.textContent = "asking…";
  output.className = "";
  let result;
  try {
    result = await ASK[kind]();
  } catch (error) {
    result = errorResult(error);
  }
  await show(kind, result);
}

function onOpenPopup() {
  const popup = window.open("popup.html", "tavimor-popup", "width=480,height=360");
  const output = document.getElementById("result-popup");
  if (popup === null) {
    output.textContent = "pop-up blocked";
    output.className = "denied";
    report("popup", "blocked");
  } else {
    output.textContent = "pop-up opened";
    output.className = "granted";
    report("popup", "opened");
  }
}

function readCookie(name) {
  for (const part of document.cookie.split(";")) {
    const [key, ...rest] = part.trim().split("=");
    if (key === name) return decodeURIComponent(rest.join("="));
  }
  return "";
}

function showStoredNotes() {
  const local = localStorage.getItem(NOTE_KEY) || "";
  const cookie = readCookie(NOTE_COOKIE);
  document.getElementById("stored-local").textContent = local || "–";
  document.getElementById("stored-cookie").textContent = cookie || "–";
  return { local, cookie };
}

function onSaveNote(event) {
  event.preventDefault();
  const text = document.getElementById("note").value.trim();
  localStorage.setItem(NOTE_KEY, text);
  const oneYear = 365 * 24 * 3600;
  document.cookie = `${NOTE_COOKIE}=${encodeURIComponent(text)}; Max-Age=${oneYear}; Path=/; SameSite=Strict; Secure`;
  showStoredNotes();
  document.getElementById("notes-status").textContent = "Saved";
  report("notes", "saved");
}

function fillPatients() {
  const rows = document.getElementById("patient-rows");
  const labels = { seen: "Seen", waiting: "Waiting", upcoming: "Upcoming" };
  for (const patient of PATIENTS) {
    const row = rows.insertRow();
    row.insertCell().textContent = patient.name;
    const room = row.insertCell();
    room.className = "room";
    room.textContent = patient.room;
    const time = row.insertCell();
    time.className = "time";
    time.textContent = patient.time;
    const badge = document.createElement("span");
    badge.className = `badge ${patient.status}`;
    badge.textContent = labels[patient.status];
    row.insertCell().appendChild(badge);
  }
}

function start() {
  fillPatients();
  document.getElementById("today").textContent = new Date().toLocaleDateString("en-US", {
    weekday: "long", year: "numeric", month: "long", day: "numeric",
  });
  for (const button of document.querySelectorAll("button[data-permission]")) {
    button.addEventListener("click", onPermissionButton);
  }
  document.getElementById("open-popup").addEventListener("click", onOpenPopup);
  document.getElementById("notes-form").addEventListener("submit", onSaveNote);
  const stored = showStoredNotes();
  document.getElementById("note").value = stored.local;
}

start();

// In order: what the page found in its storage, then that it has loaded. Whoever waits for
// "load" has then seen the storage lines too.
window.addEventListener("load", async () => {
  const stored = showStoredNotes();
  await report("stored-local", stored.local ? "kept" : "empty");
  await report("stored-cookie", stored.cookie ? "kept" : "empty");
  await report("load", "ok");
});
