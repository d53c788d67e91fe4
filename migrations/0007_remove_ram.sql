-- RAM bilgisi telefonda tutulmuyor.

ALTER TABLE phones DROP COLUMN ram_gb;
