// The till's whole-list book-keeping as the page first did it, kept as the reference the page's
// database-side lists are held to: every row of the till-entry statement, oldest first, gets its
// running balance; the figures, periods, search and CSV all work on that one list in memory.

const two = (n) => String(n).padStart(2, '0');
const shortMonths = ['Oca', 'Şub', 'Mar', 'Nis', 'May', 'Haz', 'Tem', 'Ağu', 'Eyl', 'Eki', 'Kas', 'Ara'];

// The date and time of a stored local-time text, as the list and the CSV write it: 03 May 14:22.
export function dateTimeOf(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(text);
  if (!m) throw new Error(`the reference reads only YYYY-MM-DD HH:MM:SS dates, not ${text}`);
  return `${m[3]} ${shortMonths[Number(m[2]) - 1]} ${m[4]}:${m[5]}`;
}

const signed = (row) => (row.direction === 'in' ? row.amount : -row.amount);

export function processTillRows(rows) {
  let balance = 0;
  return rows.map((row) => {
    balance += signed(row);
    return { ...row, balance };
  });
}

export function tillKpis(rows, today) {
  const month = today.slice(0, 7);
  const k = { cashBalance: 0, todayIncome: 0, todayExpense: 0, monthIncome: 0, monthExpense: 0 };
  for (const row of rows) {
    const incoming = row.direction === 'in';
    if (row.method === 'cash') k.cashBalance += signed(row);
    if (row.date.slice(0, 10) === today) {
      if (incoming) k.todayIncome += row.amount;
      else k.todayExpense += row.amount;
    }
    if (row.date.slice(0, 7) === month) {
      if (incoming) k.monthIncome += row.amount;
      else k.monthExpense += row.amount;
    }
  }
  return k;
}

function inPeriod(period, today, monday) {
  switch (period) {
    case 'today': return (row) => row.date.slice(0, 10) === today;
    case 'week': return (row) => row.date.slice(0, 10) >= monday;
    case 'month': return (row) => row.date.slice(0, 7) === today.slice(0, 7);
    default: return () => true;
  }
}

const matchesSearch = (row, needle) =>
  [row.phone_label, row.imei, row.note].some((field) => field !== null && field !== undefined && field.toLowerCase().includes(needle));

// The rows of the period that match the search, newest first, each with its all-time balance.
export function filterTillRows(rows, period, search, today, monday) {
  const needle = search.trim().toLowerCase();
  const keep = inPeriod(period, today, monday);
  return rows.filter((row) => keep(row) && (needle === '' || matchesSearch(row, needle))).reverse();
}

export function csvAmount(kurus) {
  const sign = kurus < 0 ? '-' : '';
  const size = Math.abs(kurus);
  return `${sign}${Math.floor(size / 100)}.${two(size % 100)}`;
}

function csvText(value) {
  const flat = (value ?? '').replace(/[\r\n\u2028\u2029]/g, ' ').replace(/;/g, ',');
  return /^[=+\-@]/.test(flat) ? "'" + flat : flat;
}

export function buildTillCsv(rows) {
  const lines = ['Tarih;İşlem;Ödeme Türü;Tutar;Açıklama;Telefon;IMEI;Bakiye'];
  for (const row of rows) {
    const out = row.direction !== 'in';
    lines.push([
      dateTimeOf(row.date), out ? 'Gider' : 'Gelir',
      { cash: 'Nakit', pos: 'POS', transfer: 'Havale' }[row.method] ?? 'Diğer',
      csvAmount(out ? -row.amount : row.amount), csvText(row.note), csvText(row.phone_label), csvText(row.imei),
      csvAmount(row.balance),
    ].join(';'));
  }
  return '\uFEFF' + lines.join('\n') + '\n';
}
