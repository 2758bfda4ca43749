-- Foreign keys and secondary indexes, added once the data is loaded (checking a key for a
-- whole table at once is much faster than row by row during a large load).
set client_min_messages = warning;
set maintenance_work_mem = '256MB';

alter table partener
    add foreign key (politica_pret) references politica_pret;
alter table partener_gr_discount
    add foreign key (partener) references partener on update cascade on delete cascade,
    add foreign key (gr_articol_pret) references gr_articol_pret on update cascade;
alter table partener_limita_creditare
    add foreign key (partener) references partener on update cascade on delete cascade,
    add foreign key (gr_articol_pret) references gr_articol_pret on update cascade;
alter table politica_pret_gr
    add foreign key (politica_pret) references politica_pret on update cascade on delete cascade,
    add foreign key (gr_articol_pret) references gr_articol_pret on update cascade;
alter table politica_pret_articol
    add foreign key (politica_pret) references politica_pret on update cascade on delete cascade,
    add foreign key (articol) references articol on update cascade on delete cascade;
alter table user_ext
    add foreign key (partener) references partener on update cascade;

alter table e_model
    add foreign key (gr_articol_pret) references gr_articol_pret on update cascade;
alter table articol
    add foreign key (grupa_articol) references grupa_articol on update cascade,
    add foreign key (gr_articol_pret) references gr_articol_pret on update cascade,
    add foreign key (model) references e_model on update cascade;
alter table articol_echivalent
    add foreign key (articol) references articol on update cascade on delete cascade;
alter table stoc
    add foreign key (magazie) references magazie on update cascade,
    add foreign key (articol) references articol on update cascade;

alter table doc
    add foreign key (tip_doc) references tip_doc on update cascade,
    add foreign key (partener) references partener on update cascade,
    add foreign key (emitent) references emitent on update cascade,
    add foreign key (magazie) references magazie on update cascade,
    add foreign key (data_doc_ref, tip_doc_ref, nr_doc_ref) references doc on update cascade;
alter table doc_poz
    add foreign key (data_doc, tip_doc, nr_doc) references doc on update cascade on delete cascade,
    add foreign key (articol) references articol on update cascade,
    add foreign key (magazie) references magazie on update cascade;
alter table doc_fin_repartizare
    add foreign key (data_doc_fin, tip_doc_fin, nr_doc_fin) references doc on update cascade on delete cascade,
    add foreign key (data_doc, tip_doc, nr_doc) references doc on update cascade on delete cascade;

alter table b2b_cmd
    add foreign key (partener) references partener on update cascade,
    add foreign key (data_doc, tip_doc, nr_doc) references doc on update cascade;
-- A line's values are computed as numeric(18,4): a quantity beyond 10^9 in magnitude (or
-- not a number at all) could overflow them and leave the order unreadable.
alter table b2b_cmd_poz
    add foreign key (data_crono) references b2b_cmd on update cascade on delete cascade,
    add foreign key (articol) references articol on update cascade,
    add constraint b2b_cmd_poz_cant_check check (cant between -1e9 and 1e9);

-- An allotment may name a model the catalogue does not hold (yet): the dealers' list then
-- shows it without a code.
alter table e_model_repartizare
    add foreign key (partener) references partener on update cascade;
alter table e_precmd
    add foreign key (partener) references partener on update cascade,
    add foreign key (data_doc_factci_avans, tip_doc_factci_avans, nr_doc_factci_avans) references doc on update cascade;
alter table e_precmd_poz
    add foreign key (data_precmd, nr_precmd, partener) references e_precmd on update cascade on delete cascade;
alter table e_alocare
    add foreign key (data_doc, tip_doc, nr_doc, scv) references doc_poz on update cascade on delete cascade,
    add foreign key (articol) references articol on update cascade;

-- A warranty's documents belong to its unit: when the warranty's article changes, they go
-- along with it.
alter table e_garantii_doc
    add foreign key (articol) references e_garantii on update cascade;

create index on user_ext (user_ext);
create index on articol (cod_bare);
create index on articol (model) where model is not null;
create index on articol_echivalent (articol);
create index on stoc (articol);
create index on curs_valutar (moneda, data_curs desc);
create index on doc (partener, tip_doc, data_doc);
create index on doc (tip_doc, data_doc);
-- a partner's documents of a period (the invoices with their payments) from the index alone
create index doc_partener_data_doc on doc (partener, data_doc)
    include (tip_doc, nr_doc, moneda, val_mon, data_listare, data_anulare);
create index on doc (data_doc_ref, tip_doc_ref, nr_doc_ref) where nr_doc_ref is not null;
create index doc_cmd_deschise on doc (tip_doc) where tip_doc = 'CmdB2B' and data_inchidere is null;
create index doc_anulate on doc (partener) where data_anulare is not null;
create index on doc_poz (articol);
create index on doc_fin_repartizare (data_doc, tip_doc, nr_doc);
create index on b2b_cmd (partener, data_crono);
create index on b2b_cmd (data_doc, tip_doc, nr_doc) where nr_doc is not null;
create index on b2b_cmd_poz (data_crono, articol);
create index on e_precmd (partener);
create index on e_precmd (data_doc_factci_avans, tip_doc_factci_avans, nr_doc_factci_avans)
    where nr_doc_factci_avans is not null;
create index on e_precmd_poz (partener, data_cmd_f, nr_cmd_f, model, an, data_livr_estim);
create index on e_alocare (data_precmd, nr_precmd, partener);
create index on e_alocare (partener, data_doc);
create index on e_alocare (articol);

-- The balances of the loaded documents and the dealers' discounts per price group (the load
-- wrote them past their triggers).
do $$
begin
    perform doc_sold_reumple();
    perform doc_poz_unitate_actualizeaza(null, null, null);
    perform partener_pret_gr_actualizeaza(null);
end
$$;
-- the tables the triggers keep are read by index-only scans: their visibility map set
vacuum (analyze) doc_dimin, doc_sold, doc_sold_cota, partener_pret_gr;
