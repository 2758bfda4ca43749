select * from b2b_cmd where partener = :pPartener and data_crono = :data_crono::timestamp -- :x
