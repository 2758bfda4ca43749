#pragma once

// The dealer PTEST owing invoices of various ages in two price groups, for the statement tests.
// All in lei, days counted back from today (due date in brackets; scadenta = due date):
//   T1  -100  PIESE 1000 (-95), T5 -80 PIESE 50 (-70), T9 -60 no lines 120 (-55): an advance
//   invoice, no price group; T2 -40 PIESE 500 (-35) with 200 paid at -30 (P1); T6 -30 ACCESORII
//   400 (+5): 2.5 pieces at 160; T4 -20 PIESE 150 (-10): 100 of brakes and 50 of labour (not
//   stockable); T3 -10 PIESE 700 (+20).
// Credit limits: PIESE 1000, ACCESORII 50000, outside any group 100. The articles: T-P brakes
// (FRANE, PIESE), T-S labour (SERVICII, PIESE, not stockable), T-A a cover (ACCESORII), T-L oil
// (LUBRIFIANTI). A test adds its own rows after these.
namespace testdb {

inline constexpr const char* kDebtsFixture = R"SQL(
insert into partener (partener, den_partener, este_dealer, limita_creditare_lei) values
    ('PTEST', 'Dealer de test', true, 100);
insert into partener_limita_creditare (partener, gr_articol_pret, limita_creditare_lei) values
    ('PTEST', 'PIESE', 1000), ('PTEST', 'ACCESORII', 50000);
insert into articol (articol, den_articol, grupa_articol, gr_articol_pret, da_nu_stocabil) values
    ('T-P', 'Placute frana', 'FRANE', 'PIESE', true),
    ('T-S', 'Manopera montaj', 'SERVICII', 'PIESE', false),
    ('T-A', 'Husa sa', 'ACCESORII', 'ACCESORII', true),
    ('T-L', 'Ulei motor', 'LUBRIFIANTI', 'LUBRIFIANTI', true);
insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_scadenta) values
    (current_date - 100, 'FactCI', 'T1', 'PTEST', 'LEI', 1, 1000, current_date - 95),
    (current_date - 80,  'FactCI', 'T5', 'PTEST', 'LEI', 1, 50,   current_date - 70),
    (current_date - 60,  'FactAv', 'T9', 'PTEST', 'LEI', 1, 120,  current_date - 55),
    (current_date - 40,  'FactCI', 'T2', 'PTEST', 'LEI', 1, 500,  current_date - 35),
    (current_date - 30,  'FactCI', 'T6', 'PTEST', 'LEI', 1, 400,  current_date + 5),
    (current_date - 20,  'FactCI', 'T4', 'PTEST', 'LEI', 1, 150,  current_date - 10),
    (current_date - 10,  'FactCI', 'T3', 'PTEST', 'LEI', 1, 700,  current_date + 20),
    (current_date - 30,  'OP',     'P1', 'PTEST', 'LEI', 1, 200,  null);
insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, cant, um, pret, proc_tva) values
    (current_date - 100, 'FactCI', 'T1', 1, 'T-P', 1,   'BUC', 1000, 0),
    (current_date - 80,  'FactCI', 'T5', 1, 'T-P', 1,   'BUC', 50,   0),
    (current_date - 40,  'FactCI', 'T2', 1, 'T-P', 2,   'BUC', 250,  0),
    (current_date - 30,  'FactCI', 'T6', 1, 'T-A', 2.5, 'BUC', 160,  0),
    (current_date - 20,  'FactCI', 'T4', 1, 'T-P', 1,   'BUC', 100,  0),
    (current_date - 20,  'FactCI', 'T4', 2, 'T-S', 1,   'BUC', 50,   0),
    (current_date - 10,  'FactCI', 'T3', 1, 'T-P', 1,   'BUC', 700,  0);
insert into doc_fin_repartizare (data_doc_fin, tip_doc_fin, nr_doc_fin, data_doc, tip_doc, nr_doc,
                                 val_repartizata, data_repartizare) values
    (current_date - 30, 'OP', 'P1', current_date - 40, 'FactCI', 'T2', 200, current_date - 30);
)SQL";

} // namespace testdb
