-- The definition of k1 states the 27 bytes its text may take, as the
-- parameter table does; the downlink packs it by uri either way.
UPDATE sysinfo_coap SET pack_code = '27s' WHERE uri = 'k1' AND pack_code = 's';
