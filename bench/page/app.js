// The page's own rendering, as a front end does it: summary cards, the day's appointments and the
// latest lab results built from data. The data is made up and the same on every load.
(function () {
  const first = ['Anna', 'Boris', 'Chloe', 'David', 'Elena', 'Farid', 'Greta', 'Hugo', 'Ines', 'Jonas', 'Katia', 'Luca'];
  const last = ['Martin', 'Novak', 'Okafor', 'Petit', 'Quinn', 'Rossi', 'Schmidt', 'Tanaka', 'Ueda', 'Varga'];
  const reasons = ['Follow-up', 'Blood pressure', 'Vaccination', 'Back pain', 'Check-up', 'Prescription renewal', 'Lab review', 'Headache'];
  const rooms = ['Room 1', 'Room 2', 'Video'];
  const states = ['confirmed', 'waiting', 'cancelled'];

  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs || {})) node.setAttribute(name, value);
    for (const child of children) node.append(child);
    return node;
  }

  const summary = document.getElementById('summary');
  [['Appointments today', '36', '+4 vs last week', ''], ['Waiting room', '3', '-2 since 9:00', 'down'],
   ['Unread messages', '12', '+5 today', ''], ['Results to review', '7', '2 flagged', 'down']].forEach(([title, value, trend, dir]) => {
    summary.append(el('div', { class: 'card' }, el('h4', null, title), el('div', { class: 'value' }, value),
                      el('div', { class: 'trend ' + dir }, trend)));
  });

  const body = document.getElementById('appointments');
  for (let i = 0; i < 36; i++) {
    const hour = 8 + Math.floor(i / 4), minute = (i % 4) * 15;
    const state = states[i % 7 === 3 ? 2 : i % 5 === 1 ? 1 : 0];
    body.append(el('tr', null,
      el('td', null, String(hour).padStart(2, '0') + ':' + String(minute).padStart(2, '0')),
      el('td', null, el('a', { href: '#patient-' + i }, first[i % first.length] + ' ' + last[(i * 7) % last.length])),
      el('td', null, String(18 + (i * 13) % 70)),
      el('td', null, reasons[(i * 3) % reasons.length]),
      el('td', null, rooms[i % rooms.length]),
      el('td', null, el('span', { class: 'pill ' + state }, state)),
      el('td', null, el('button', { type: 'button' }, 'Open'))));
  }

  const labs = document.getElementById('labs');
  ['HbA1c', 'CRP', 'Ferritin', 'TSH', 'LDL', 'Creatinine', 'Vitamin D', 'Potassium'].forEach((test, i) => {
    labs.append(el('li', null, el('span', null, test + ' \u2014 ' + first[(i * 5) % first.length] + ' ' + last[i % last.length]),
                   el('span', { class: i % 3 === 0 ? 'flag' : '' }, i % 3 === 0 ? 'out of range' : 'normal')));
  });
})();
