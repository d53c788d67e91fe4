-- The till page's list: the rows of the period ($1 'today', 'week', 'month' or 'all'; $2 today's
-- date, $3 this week's Monday) that hold the search $4 (trimmed and lower-cased by the page; empty
-- for every row) in their phone's label, its IMEI or their note, each lower-cased as the page
-- lower-cases text, newest first, at most $5 of them (-1: all), each with its balance over the whole
-- book; on every row how many the period and search keep in all, and for a report ($5 < 0) the
-- cash in the till, so that a report's boxes and rows come from one reading. When nothing is kept,
-- one row carries those figures alone, its id null.
WITH period AS NOT MATERIALIZED (
  SELECT id, date, ref_type, ref_id, note
  FROM till_entries
  WHERE date >= CASE $1 WHEN 'today' THEN $2 WHEN 'week' THEN $3 WHEN 'month' THEN substr($2, 1, 7) ELSE '' END
    AND CASE $1 WHEN 'today' THEN substr(date, 1, 10) = $2
                WHEN 'week' THEN substr(date, 1, 10) >= $3
                WHEN 'month' THEN substr(date, 1, 7) = substr($2, 1, 7)
                ELSE 1 END
),
-- A phone whose label or IMEI holds the search brings in every row of its sales and purchases.
found_phones AS (
  SELECT p.id
  FROM phones p LEFT JOIN brands b ON b.id = p.brand_id
  WHERE lower_contains(COALESCE(b.name || ' ' || p.model, 'Telefon #' || p.id), $4)
     OR lower_contains(p.imei1, $4)
),
found AS MATERIALIZED (
  SELECT id, date
  FROM period
  WHERE $4 <> ''
    AND (lower_contains(note, $4)
         OR ref_type = 'sale' AND ref_id IN (SELECT s.id FROM sales s WHERE s.phone_id IN found_phones)
         OR ref_type = 'acquisition' AND ref_id IN (SELECT a.id FROM acquisitions a WHERE a.phone_id IN found_phones))
),
kept AS (
  SELECT * FROM (SELECT id, date FROM period WHERE $4 = '' ORDER BY date DESC, id DESC LIMIT $5)
  UNION ALL
  SELECT * FROM (SELECT id, date FROM found ORDER BY date DESC, id DESC LIMIT $5)
),
-- A search's rows on screen may lie years apart: the book between each and the newer one before
-- it is summed over one range of the index, never a running sum over every row in between.
steps AS (
  SELECT id, date, LAG(date) OVER newer AS newer_date, LAG(id) OVER newer AS newer_id
  FROM kept
  WHERE $4 <> '' AND $5 >= 0
  WINDOW newer AS (ORDER BY date DESC, id DESC)
),
later AS (
  SELECT id,
         SUM(CASE WHEN newer_id IS NULL
               THEN (SELECT COALESCE(SUM(CASE WHEN x.direction = 'in' THEN x.amount ELSE -x.amount END), 0)
                     FROM till_entries x
                     WHERE (x.date, x.id) > (s.date, s.id))
               ELSE (SELECT COALESCE(SUM(CASE WHEN x.direction = 'in' THEN x.amount ELSE -x.amount END), 0)
                     FROM till_entries x
                     WHERE (x.date, x.id) > (s.date, s.id) AND (x.date, x.id) <= (s.newer_date, s.newer_id))
             END) OVER (ORDER BY date DESC, id DESC ROWS UNBOUNDED PRECEDING) AS after_sum
  FROM steps s
  UNION ALL
  -- Rows that follow each other in the book (no search), or up to the whole period (a report): one
  -- running sum down from the newest row of the book to the oldest kept.
  SELECT t.id,
         COALESCE(SUM(CASE WHEN t.direction = 'in' THEN t.amount ELSE -t.amount END)
                    OVER (ORDER BY t.date DESC, t.id DESC ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0)
  FROM till_entries t, (SELECT date, id FROM kept WHERE $4 = '' OR $5 < 0 ORDER BY date ASC, id ASC LIMIT 1) o
  WHERE (t.date, t.id) >= (o.date, o.id)
),
listed AS (
  SELECT k.id, l.after_sum FROM kept k JOIN later l ON l.id = k.id
),
totals AS (
  SELECT (SELECT COALESCE(SUM(CASE WHEN direction = 'in' THEN amount ELSE -amount END), 0) FROM till_entries) AS book_total,
         CASE WHEN $4 = '' THEN (SELECT COUNT(*) FROM period) ELSE (SELECT COUNT(*) FROM found) END AS kept_count,
         CASE WHEN $5 < 0
           THEN (SELECT COALESCE(SUM(CASE WHEN direction = 'in' THEN amount ELSE -amount END), 0)
                 FROM till_entries WHERE method = 'cash')
         END AS cash_balance
)
SELECT t.id, t.date, t.direction, t.method, t.amount, t.note, t.ref_type, t.ref_id,
  CASE t.ref_type
    WHEN 'sale' THEN COALESCE(sb.name || ' ' || sp.model, 'Telefon #' || sp.id)
    WHEN 'acquisition' THEN COALESCE(ab.name || ' ' || ap.model, 'Telefon #' || ap.id)
  END AS phone_label,
  CASE t.ref_type WHEN 'sale' THEN sp.imei1 WHEN 'acquisition' THEN ap.imei1 END AS imei,
  n.book_total - l.after_sum AS balance, n.kept_count, n.cash_balance
FROM totals n
LEFT JOIN listed l
LEFT JOIN till_entries t ON t.id = l.id
LEFT JOIN sales s ON t.ref_type = 'sale' AND s.id = t.ref_id
LEFT JOIN phones sp ON sp.id = s.phone_id
LEFT JOIN brands sb ON sb.id = sp.brand_id
LEFT JOIN acquisitions a ON t.ref_type = 'acquisition' AND a.id = t.ref_id
LEFT JOIN phones ap ON ap.id = a.phone_id
LEFT JOIN brands ab ON ab.id = ap.brand_id
ORDER BY t.date DESC, t.id DESC
