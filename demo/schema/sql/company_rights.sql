-- What the application role may do in the company database: read the tables and views the
-- client reads, write the ones it writes, create its temporary import table, and refresh
-- the materialized view of current debts. Everything else stays with the owner.
-- psql variables: app_user, company_db.
set client_min_messages = warning;

revoke all on all tables in schema public from public;
revoke all on all sequences in schema public from public;
revoke all on all functions in schema public from public;

grant connect, temporary on database :"company_db" to :"app_user";
grant usage on schema public to :"app_user";

-- read
grant select on
    articol, b2b_cmd, b2b_cmd_poz, data_list, doc, doc_poz, e_garantii, e_garantii_doc,
    e_model, e_precmd, e_precmd_poz, e_scop_achizitie, emitent, eu, raport_tipizate,
    tip_doc, user_ext,
    view_b2b_vanzari, view_doc_com_rest, view_doc_fin_dimin_comp, view_e_alocare,
    view_echivalent_ps, view_modele_cant_disp, view_partener_articol_pretpp_stoc_b2b,
    view_partener_articol_pretpp_stoc_ma_b2b, view_precmd, view_precmd_poz,
    view_pret_politica_pret_client_gr, view_unitati_facturate,
    view_doc_com_rest_curent_gap,
    -- reference data the report service shows on documents
    partener, magazie, grupa_articol, gr_articol_pret, curs_valutar
to :"app_user";

-- write
grant insert, update, delete on
    b2b_cmd, b2b_cmd_poz, e_precmd, e_precmd_poz, e_garantii, e_garantii_doc
to :"app_user";
grant update, insert, delete on data_list to :"app_user";
grant usage on sequence b2b_cmd_poz_id_seq, seq_nr_precmd to :"app_user";

-- The functions behind the triggers and views run for the application role.
grant execute on all functions in schema public to :"app_user";

-- Refreshing a materialized view takes its owner. The role owns only this one; its rows
-- come from view_doc_com_rest_curent_gap, which runs with the rights of that view's owner.
alter materialized view view_m_doc_com_rest_curent_gap owner to :"app_user";
