// A shop of many years made in a few statements through the SQL bridge, for the long lists' tests
// and the pages' benchmark.

const TWO_YEARS_MINUTES = 2 * 365 * 24 * 60;

// The shop: phone i was bought (N - i) / N of two years ago, the even ones sold a day later (never
// after now). Brands from the seeded catalogue, one contact per twenty phones.
export function shopStatements(n) {
  const numbers = `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ${n}),
    d(i, bought) AS (SELECT i, datetime('now', 'localtime', printf('-%d minutes', (${n} - i) * ${TWO_YEARS_MINUTES} / ${n})) FROM k),
    s(i, bought, sold) AS (SELECT i, bought, MIN(datetime(bought, '+1 day'), datetime('now', 'localtime')) FROM d),
    b(n, id) AS (SELECT ROW_NUMBER() OVER (ORDER BY id) - 1, id FROM brands)`;
  const contacts = Math.max(1, Math.floor(n / 20));
  return [
    `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ${contacts})
     INSERT INTO contacts (id, full_name, phone_number) SELECT i, 'Müşteri ' || i, printf('0532%07d', i) FROM k`,
    `${numbers}
     INSERT INTO phones (id, imei1, brand_id, model, color, storage_gb, cosmetic_grade, battery_health, status, region,
                         etiket_numarasi, current_acquisition_id, created_at)
     SELECT i, printf('35%013d', i), b.id, 'Model ' || (i % 50),
            CASE i % 4 WHEN 0 THEN 'Siyah' WHEN 1 THEN 'Beyaz' WHEN 2 THEN 'Mavi' ELSE 'Kırmızı' END,
            CASE i % 3 WHEN 0 THEN 64 WHEN 1 THEN 128 ELSE 256 END, 'İyi', 70 + i % 30,
            CASE WHEN i % 2 = 0 THEN 'sold' ELSE 'in_stock' END, CASE WHEN i % 5 = 0 THEN 'import' ELSE 'domestic' END,
            'E-' || i, i, bought
     FROM s LEFT JOIN b ON b.n = s.i % 6`,
    `${numbers}
     INSERT INTO acquisitions (id, phone_id, contact_id, date, price, payment_method, created_at)
     SELECT i, i, 1 + i % ${contacts}, bought, 500000 + (i % 97) * 10000, 'cash', bought FROM s`,
    `${numbers}
     INSERT INTO sales (id, phone_id, acquisition_id, contact_id, date, price, amount_paid, payment_method, created_at)
     SELECT i / 2, i, i, 1 + (i / 2) % ${contacts}, sold, 650000 + (i % 97) * 10000, 650000 + (i % 97) * 10000, 'cash', sold
     FROM s WHERE i % 2 = 0`,
    `${numbers}
     INSERT INTO till_entries (date, direction, method, amount, ref_type, ref_id, note)
     SELECT date, direction, 'cash', amount, ref_type, ref_id, note FROM (
       SELECT bought AS date, 'out' AS direction, 500000 + (i % 97) * 10000 AS amount, 'acquisition' AS ref_type, i AS ref_id,
              'Alış #' || i AS note FROM s
       UNION ALL
       SELECT sold, 'in', 650000 + (i % 97) * 10000, 'sale', i / 2, 'Satış #' || (i / 2) FROM s WHERE i % 2 = 0)
     ORDER BY date`,
  ];
}
