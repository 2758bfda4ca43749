-- Demo rows of the warranties: besides the certificates (PDF) and handover reports (text)
-- that every demo warranty carries, the first warranties of the demo dealer's list (its own
-- units not handed over, and those handed over to it) hold a photo of the unit (a small PNG),
-- so viewing shows a picture as well as a document.
-- psql variables: scale (small | large), demo_password.
set client_min_messages = warning;

insert into e_garantii_doc (articol, data_ins, nume_doc, data_doc, extensie_doc, continut_doc, obs)
select g.articol, g.data_garantie + interval '3 days 9 hours', 'Fotografie unitate ' || g.nr_garantie,
       g.data_garantie, 'png',
       decode('iVBORw0KGgoAAAANSUhEUgAAAGAAAABACAIAAABqVuVZAAABV0lEQVR42u3SR24DYQyDUZ5kjpND5GDpvffey563YrYGDMtBLEF2wB9vLQw/DFYoC2CVsgDWKAtgnbIANigLYJOyALYoC2CbsgB2KAtgl7IA9igLYJ+yAA4oC+CQsgCOKAvgmLIATigL4JSyAM4oC+CcsgAuKAvgkrIArigL4JqyAG6odByGFhVbcEul6wpUsQV3VLquQBVbcE+l6wpUsQUPVLquQBVb8Eil6wpUsQVPVLquQBVb8Eyl6wpUsQUvVLquQBVb8Eql6wpUsQVvVLquQBVb8E6l6wpUsQUfVLrxTx8KcozfrNiCTyrd6IbxN3uXSTcrtuCLShcsmbFRfLNiC76pdPGSPzea+iq2YHlvqcLUMXNycyoH6gg0/O613/Qf5EAO9G8DxXvm6mZboEl75vBmW6DRVQtxsy3Q4nIgB3IgB3IgB3IgB3IgcyAHciAHcqBF8wMfgW7aZG8ruAAAAABJRU5ErkJggg==', 'base64'),
       'Fotografie la predare'
from (select e.articol, e.data_garantie, e.nr_garantie
      from e_garantii e
      where e.dealer_nou is null
            and exists (select 1 from view_unitati_facturate v
                        where v.articol = e.articol and v.partener = 'ARDEAL MOTO')
         or e.dealer_nou = 'ARDEAL MOTO'
      order by e.articol
      limit 3) as g;
