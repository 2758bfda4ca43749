-- Company ERP database: tables, primary keys and defaults.
-- Foreign keys and secondary indexes come after the data load (company_constraints.sql),
-- the logic (triggers, views) after that (company_logic.sql).
--
-- Naming: lower case with underscores; a da_nu_ prefix marks a yes/no column. Amounts and
-- quantities are double precision, the type the client reads them as; values computed for
-- display are rounded on the server before they are handed out.
--
-- Column-name rules that the client's fixed statements depend on (they use unqualified
-- names across joins, so a column of the same name in the wrong table breaks them):
--   articol, e_model           : no partener, cant, dealer_nou, pret_pp_mon columns
--   doc_poz                    : no partener column
--   b2b_cmd                    : no emitent, data_inchidere columns
--   b2b_cmd_poz                : only id, data_crono, articol, cant
--   e_garantii                 : no partener, producator columns
--   e_precmd / e_precmd_poz    : no column that view_precmd / view_precmd_poz adds

set client_min_messages = warning;

-- ---------------------------------------------------------------- reference data

create table eu (
    eu            varchar(100) primary key,        -- the company's own code
    den_eu        varchar(200) not null,
    cod_fiscal    varchar(20),
    reg_com       varchar(30),
    adresa        varchar(200),
    localitate    varchar(100),
    judet         varchar(50),
    banca         varchar(100),
    cont_banca    varchar(50),
    moneda_ref    varchar(3) not null default 'LEI',
    jas_ip_ext    text,                            -- report service host[:port] seen by clients
    jas_ip_int    text,                            -- the same seen from inside
    web_host_ext  text                             -- help pages and model workbooks
);

create table emitent (
    emitent                      varchar(100) primary key,
    emitent_corect               varchar(100),
    este_emitent                 boolean not null default true,
    este_operator                boolean not null default false,
    este_comisionar              boolean not null default false,
    este_sofer                   boolean not null default false,
    operator_parola              varchar(20),
    cod_casier_pos               varchar(20),
    banca_eu_default             varchar(100),
    cont_banca_eu_default        varchar(50),
    casa                         varchar(20),
    moneda                       varchar(3),
    magazie_sursa_default        varchar(5),
    magazie_dest_default         varchar(5),
    functie                      varchar(100),
    eu_punct_lucru               varchar(50),
    com_int                      varchar(20),
    loc                          varchar(100),
    nr_obiect                    varchar(20),
    ci_nume                      varchar(100),
    ci_serie                     varchar(10),
    ci_nr                        varchar(20),
    ci_data_elib                 date,
    ci_elib                      varchar(100),
    cnp                          varchar(13),
    transport_mijloc             varchar(50),
    transport_nr                 varchar(20),
    da_nu_schimbare_pl           boolean not null default false,
    da_nu_adaugare_partener      boolean not null default false,
    da_nu_adaugare_articol       boolean not null default false,
    da_nu_acces_la_politica_pret boolean not null default false,
    da_nu_modif_data_listare     boolean not null default false,
    da_nu_acces_limita_creditare boolean not null default false,
    prez_of_stoc_fact_cl         boolean not null default false,
    prez_of_stoc_av_exp          boolean not null default false,
    prez_of_stoc_bte             boolean not null default false,
    prez_of_stoc_bc              boolean not null default false,
    pret_fact_cl_cu_tva          boolean not null default false,
    da_nu_fact_pe_calc           boolean not null default false,
    da_nu_modif_nr_fact_pe_calc  boolean not null default false,
    da_nu_fact_autocopy          boolean not null default false,
    da_nu_aviz_autocopy          boolean not null default false,
    da_nu_modif_data_livrare     boolean not null default false,
    nr_zile_prezentare_doc       integer,
    data_ins                     timestamp not null default clock_timestamp(),
    da_nu_fact_ci_rosu           boolean not null default false,
    em_email_adr                 varchar(100),
    tel_fix                      varchar(30),
    tel_mobil                    varchar(30),
    proc_comisionar              double precision,
    em_outgoing_email_server     varchar(100),
    em_outgoing_email_port       integer,
    em_outgoing_email_secure     varchar(10),
    em_outgoing_email_user       varchar(100),
    em_outgoing_email_psw        varchar(100),
    em_outlook                   boolean not null default false,
    lang                         varchar(5) not null default 'ro',
    rol_web                      varchar(50),
    rol_win                      varchar(50),
    web_theme                    varchar(50),
    discontinued                 boolean not null default false,
    data_export                  timestamp,
    data_import                  timestamp,
    vede_pret_stoc               boolean not null default true
);

create table raport_tipizate (
    raport               varchar(30) primary key,
    den_raport           varchar(200) not null,
    da_nu_valuta         boolean not null default false,
    da_nu_email          boolean not null default false,
    tipizat              varchar(20) not null,
    r_java_service       text,
    da_nu_r_java_service boolean not null default true,
    cod_tipizat          varchar(20) not null,
    producator_tipizat   varchar(100) not null,
    lot_producator       varchar(20),
    destinatie_raport    varchar(20),
    baza_legala          varchar(50) not null,
    data_ins             timestamp not null default clock_timestamp(),
    da_nu_traducere      boolean not null default false,
    discontinued         boolean not null default false
);

create table tip_doc (
    tip_doc         varchar(7) primary key,
    den_tip_doc     varchar(100) not null,
    urm_incasare    boolean not null default false,  -- followed for collection
    da_nu_financiar boolean not null default false   -- a payment: brings money in
);

create table magazie (
    magazie     varchar(5) primary key,
    den_magazie varchar(100) not null,
    localitate  varchar(100),
    da_nu_b2b   boolean not null default true        -- its stock is offered to dealers
);

create table curs_valutar (
    data_curs date not null,
    moneda    varchar(3) not null,
    curs      double precision not null,             -- lei for one unit of moneda
    primary key (data_curs, moneda)
);

create table politica_pret (
    politica_pret     varchar(10) primary key,
    den_politica_pret varchar(100) not null
);

create table gr_articol_pret (
    gr_articol_pret     varchar(30) primary key,
    den_gr_articol_pret varchar(100) not null
);

create table grupa_articol (
    grupa_articol     varchar(30) primary key,
    den_grupa_articol varchar(100) not null
);

-- Discount of a price policy on a price group.
create table politica_pret_gr (
    politica_pret   varchar(10) not null,
    gr_articol_pret varchar(30) not null,
    proc_discount   double precision not null,
    primary key (politica_pret, gr_articol_pret)
);

-- A net price of a price policy for one article, in the article's currency; wins over the
-- group discounts.
create table politica_pret_articol (
    politica_pret varchar(10) not null,
    articol       varchar(200) not null,
    pret_mon      double precision not null,
    primary key (politica_pret, articol)
);

create table e_scop_achizitie (
    scop_achizitie varchar(200) primary key
);

-- ---------------------------------------------------------------- partners and users

create table partener (
    partener              varchar(100) primary key,
    den_partener          varchar(200) not null,
    cod_fiscal            varchar(20),
    reg_com               varchar(30),
    adresa                varchar(200),
    localitate            varchar(100),
    judet                 varchar(50),
    tara                  varchar(50) not null default 'Romania',
    telefon               varchar(30),
    email                 varchar(100),
    politica_pret         varchar(10),
    este_dealer           boolean not null default false,
    este_furnizor         boolean not null default false,
    nr_zile_scadenta      integer not null default 30,
    limita_creditare_lei  double precision,           -- for amounts outside any price group
    discontinued          boolean not null default false,
    data_ins              timestamp not null default clock_timestamp()
);

-- A dealer's own discount on a price group; wins over its price policy's.
create table partener_gr_discount (
    partener        varchar(100) not null,
    gr_articol_pret varchar(30) not null,
    proc_discount   double precision not null,
    primary key (partener, gr_articol_pret)
);

create table partener_limita_creditare (
    partener             varchar(100) not null,
    gr_articol_pret      varchar(30) not null,
    limita_creditare_lei double precision not null,
    primary key (partener, gr_articol_pret)
);

-- External (B2B) users. The password is compared by the login query as typed.
create table user_ext (
    id                   serial primary key,
    partener             varchar(100),
    user_ext             varchar(50) not null,
    p                    varchar(30) not null,
    partener_punct_lucru varchar(50),
    nume                 varchar(100),
    email                varchar(100),
    data_ins             timestamp not null default clock_timestamp(),
    unique (partener, user_ext)
);

-- ---------------------------------------------------------------- articles and stock

create table articol (
    articol         varchar(200) primary key,
    den_articol     varchar(200) not null,
    cod_bare        varchar(20),
    um              varchar(5) not null default 'BUC',
    proc_tva        double precision not null default 19,
    tip_tratare_tva varchar(10) not null default 'TVA',
    producator      varchar(100),
    grupa_articol   varchar(30),
    gr_articol_pret varchar(30),
    da_nu_stocabil  boolean not null default true,
    da_nu_b2b       boolean not null default true,    -- offered in the dealers' article search
    da_nu_unitate   boolean not null default false,   -- a single unit (vehicle) with its own code
    model           varchar(200),                     -- for units: the model and model year
    an              integer,
    pret_vanz_lei   double precision,                 -- list price in lei (lei articles)
    pret_vanz_mon   double precision,                 -- list price in moneda (currency articles)
    moneda          varchar(3),
    discontinued    boolean not null default false,
    data_ins        timestamp not null default clock_timestamp()
);

-- Groups of equivalent (interchangeable) articles; an article may be in several groups.
create table articol_echivalent (
    id_echivalent integer not null,
    articol       varchar(200) not null,
    primary key (id_echivalent, articol)
);

create table stoc (
    magazie varchar(5) not null,
    articol varchar(200) not null,
    cant    double precision not null,
    primary key (magazie, articol)
);

-- ---------------------------------------------------------------- documents

create table doc (
    data_doc       date not null,
    tip_doc        varchar(7) not null,
    nr_doc         varchar(15) not null,
    partener       varchar(100),
    moneda         varchar(3) not null default 'LEI',
    curs           double precision not null default 1,
    val_mon        double precision not null default 0,   -- total with VAT, in moneda
    data_scadenta  date,
    data_listare   timestamp,                             -- printed (issued to the partner)
    data_anulare   timestamp,                             -- cancelled
    data_inchidere date,                                  -- closed by the ERP
    emitent        varchar(100),                          -- the operator who took it over
    magazie        varchar(5),
    data_doc_ref   date,                                  -- the document this one reverses
    tip_doc_ref    varchar(7),
    nr_doc_ref     varchar(15),
    obs            text,
    data_ins       timestamp not null default clock_timestamp(),
    primary key (data_doc, tip_doc, nr_doc)
);

create table doc_poz (
    data_doc        date not null,
    tip_doc         varchar(7) not null,
    nr_doc          varchar(15) not null,
    scv             integer not null,
    articol         varchar(200) not null,
    detaliu_articol varchar(100),
    cant            double precision,
    um              varchar(5) not null,
    pret            double precision,                      -- unit price without VAT, in doc moneda
    proc_tva        double precision,
    tip_tratare_tva varchar(10),
    magazie         varchar(5),
    primary key (data_doc, tip_doc, nr_doc, scv)
);

-- Payments (financial documents) allotted to the documents they settle, in the settled
-- document's currency.
create table doc_fin_repartizare (
    data_doc_fin     date not null,
    tip_doc_fin      varchar(7) not null,
    nr_doc_fin       varchar(15) not null,
    data_doc         date not null,
    tip_doc          varchar(7) not null,
    nr_doc           varchar(15) not null,
    val_repartizata  double precision not null,
    data_repartizare date not null,
    primary key (data_doc_fin, tip_doc_fin, nr_doc_fin, data_doc, tip_doc, nr_doc)
);

-- ---------------------------------------------------------------- B2B orders

create table b2b_cmd (
    data_crono      timestamp(6) primary key default clock_timestamp(),
    partener        varchar(100) not null,
    user_ext        varchar(50) not null,
    data_finalizare timestamp(6),
    err_msg         varchar(1000),
    data_doc        date,            -- the ERP order document made from the order
    tip_doc         varchar(7),
    nr_doc          varchar(15)
);

-- An order may hold the same article on several lines, so a line has its own key.
create table b2b_cmd_poz (
    id         bigserial primary key,
    data_crono timestamp(6) not null,
    articol    varchar(200) not null,
    cant       double precision not null
);

-- ---------------------------------------------------------------- models and pre-orders

create table e_model (
    model           varchar(200) primary key,
    cod_model       varchar(27),
    den_model       varchar(200),
    producator      varchar(100),
    gr_articol_pret varchar(30),
    pret_end_user   double precision,
    moneda          varchar(3) not null default 'EUR',
    proc_reducere   double precision not null default 0,   -- dealer reduction off pret_end_user
    proc_avans      double precision not null default 0,   -- advance asked on pre-orders
    discontinued    boolean not null default false
);

-- Quantities of a model that the distributor allots to a dealer out of one factory order.
create table e_model_repartizare (
    partener             varchar(100) not null,
    data_cmd_f           date not null,
    nr_cmd_f             varchar(15) not null,
    model                varchar(200) not null,
    an                   integer not null,
    data_livr_estim      date not null,
    cant_repartiz_dealer double precision not null,
    primary key (partener, data_cmd_f, nr_cmd_f, model, an, data_livr_estim)
);

create table e_precmd (
    data_precmd           date not null default current_date,
    nr_precmd             varchar(15) not null,        -- given by the database when left empty
    partener              varchar(100) not null,
    user_ext              varchar(50) not null,
    data_finalizare       timestamp(6),
    data_doc_factci_avans date,
    tip_doc_factci_avans  varchar(7),
    nr_doc_factci_avans   varchar(15),
    obs                   text,
    stare                 varchar(27),
    cine_stare            varchar(100),
    cand_stare            date,
    obs_stare             text,
    data_ins              timestamp not null default clock_timestamp(),
    primary key (data_precmd, nr_precmd, partener)
);

create table e_precmd_poz (
    data_precmd     date not null,
    nr_precmd       varchar(15) not null,
    partener        varchar(100) not null,
    data_cmd_f      date not null,
    nr_cmd_f        varchar(15) not null,
    model           varchar(200) not null,
    an              integer not null,
    data_livr_estim date not null,
    cant_dorita     double precision not null,
    data_ins        timestamp not null default clock_timestamp(),
    primary key (data_precmd, nr_precmd, partener, data_cmd_f, nr_cmd_f, model, an, data_livr_estim)
);

-- A received unit (a line of a goods-receipt document) allocated to a pre-order line.
create table e_alocare (
    data_doc        date not null,
    tip_doc         varchar(7) not null,
    nr_doc          varchar(15) not null,
    scv             integer not null,
    articol         varchar(200) not null,
    cant            double precision not null,
    data_precmd     date not null,
    nr_precmd       varchar(15) not null,
    partener        varchar(100) not null,
    data_cmd_f      date not null,
    nr_cmd_f        varchar(15) not null,
    model           varchar(200) not null,
    an              integer not null,
    data_livr_estim date not null,
    data_ins        timestamp not null default clock_timestamp(),
    primary key (data_doc, tip_doc, nr_doc, scv)
);

-- ---------------------------------------------------------------- warranties

-- One warranty per unit: the article code of the unit is the key.
create table e_garantii (
    articol                 varchar(200) primary key,
    data_garantie           date,
    nr_garantie             text,
    client_data_fact        date,
    client_nr_fact          text,
    client_data_livrare     date,
    client_strada_nr        text,
    client_localitate       text,
    client_judet            text,
    client_tara             text,
    client_cod_postal       text,
    client_telefon          text,
    client_email            text,
    obs_garantie            text,
    data_fact_pt_dealer_nou date,
    nr_fact_pt_dealer_nou   text,
    dealer_nou              text,
    data_ins                timestamp(6) not null default clock_timestamp(),
    client_proprietar       text,
    este_pers_juridica      boolean,
    client_utilizator       text,
    scop_achizitie          varchar(200)
);

-- A document is known by its warranty's unit and the moment it was stored (to the
-- microsecond, given by the database): both are columns the client reads.
create table e_garantii_doc (
    articol      varchar(200) not null,
    data_ins     timestamp(6) not null default clock_timestamp(),
    nume_doc     text not null,
    data_doc     date,
    extensie_doc varchar(10),
    continut_doc bytea,
    obs          text,
    primary key (articol, data_ins)
);

-- ---------------------------------------------------------------- numbering

create sequence seq_nr_cmdb2b;    -- ERP order documents made from B2B orders
create sequence seq_nr_precmd;    -- pre-order numbers
