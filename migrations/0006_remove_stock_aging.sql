-- Stokta bekleme görünümü kullanılmıyor; kaldırılır.

DROP VIEW IF EXISTS v_stock_aging;
