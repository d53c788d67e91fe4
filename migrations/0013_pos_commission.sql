-- Sürüm 1.4.0 ile geldi.
-- POS satışlarında banka komisyonu. commission_type yüzde ("percent") ya da sabit ("fixed"),
-- commission_value girildiği gibi (yüzdede yüzde biri: %2,39 = 239; sabitte kuruş),
-- commission_amount satış anında hesaplanan kuruş tutarıdır. Komisyon masraf değildir:
-- satışın kendi kârından düşülür. Mevcut satışlarda tutar 0, diğer iki sütun NULL kalır.

ALTER TABLE sales ADD COLUMN commission_type TEXT CHECK (commission_type IN ('percent', 'fixed'));
ALTER TABLE sales ADD COLUMN commission_value INTEGER;
ALTER TABLE sales ADD COLUMN commission_amount INTEGER NOT NULL DEFAULT 0;

-- Kâr görünümü komisyon sütunuyla ve komisyon düşülmüş net kârla yeniden.
DROP VIEW IF EXISTS v_phone_profit;

CREATE VIEW v_phone_profit AS
SELECT
    s.id AS sale_id,
    s.phone_id AS phone_id,
    s.acquisition_id AS acquisition_id,
    s.price AS sale_price,
    s.commission_amount AS commission_amount,
    c.total_cost AS total_cost,
    (s.price - s.commission_amount) - c.total_cost AS net_profit,
    s.date AS sale_date
FROM sales s
JOIN v_phone_cost c ON c.acquisition_id = s.acquisition_id
WHERE s.deleted_at IS NULL;
