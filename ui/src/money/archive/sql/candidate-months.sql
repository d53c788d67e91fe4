-- Months before the current local one that have a live sale, purchase or expense, less those
-- already archived or tombstoned: those two are skipped anyway, and asking here saves a round trip
-- per month on every load.
SELECT DISTINCT CAST(strftime('%Y', d) AS INTEGER) AS year, CAST(strftime('%m', d) AS INTEGER) AS month
FROM (
  SELECT date AS d FROM sales WHERE deleted_at IS NULL
  UNION ALL SELECT date FROM acquisitions WHERE deleted_at IS NULL
  UNION ALL SELECT date FROM expenses WHERE deleted_at IS NULL
) AS live
WHERE date(d) < date('now','localtime','start of month')
  AND NOT EXISTS (SELECT 1 FROM report_archive r
                  WHERE r.year = CAST(strftime('%Y', live.d) AS INTEGER) AND r.month = CAST(strftime('%m', live.d) AS INTEGER))
  AND NOT EXISTS (SELECT 1 FROM report_archive_deleted x
                  WHERE x.year = CAST(strftime('%Y', live.d) AS INTEGER) AND x.month = CAST(strftime('%m', live.d) AS INTEGER))
