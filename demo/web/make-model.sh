#!/usr/bin/env bash
# Makes the model workbook of the order line import, help_jov/Model_import_B2B_cmdc_poz.xlsx,
# with LibreOffice (headless): a header row and two columns, barcode and quantity. The barcode
# column is formatted as text, so that a long barcode typed into it stays as typed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/Model_import_B2B_cmdc_poz.fods" <<'FODS'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:styles>
  <number:text-style style:name="NText"><number:text-content/></number:text-style>
  <style:style style:name="Barcode" style:family="table-cell" style:parent-style-name="Default"
   style:data-style-name="NText"/>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="coBarcode" style:family="table-column">
   <style:table-column-properties style:column-width="4cm"/>
  </style:style>
  <style:style style:name="coQuantity" style:family="table-column">
   <style:table-column-properties style:column-width="2.5cm"/>
  </style:style>
  <style:style style:name="ceHeader" style:family="table-cell">
   <style:text-properties fo:font-weight="bold"/>
  </style:style>
 </office:automatic-styles>
 <office:body>
  <office:spreadsheet>
   <table:table table:name="Foaie1">
    <table:table-column table:style-name="coBarcode" table:default-cell-style-name="Barcode"/>
    <table:table-column table:style-name="coQuantity"/>
    <table:table-row>
     <table:table-cell table:style-name="ceHeader" office:value-type="string"><text:p>cod_bare</text:p></table:table-cell>
     <table:table-cell table:style-name="ceHeader" office:value-type="string"><text:p>cantitate</text:p></table:table-cell>
    </table:table-row>
    <table:table-row table:number-rows-repeated="999">
     <table:table-cell table:style-name="Barcode"/>
     <table:table-cell/>
    </table:table-row>
   </table:table>
  </office:spreadsheet>
 </office:body>
</office:document>
FODS

soffice --headless "-env:UserInstallation=file://$tmp/profile" --convert-to xlsx \
    --outdir "$tmp" "$tmp/Model_import_B2B_cmdc_poz.fods" >/dev/null 2>&1
mkdir -p "$here/help_jov"
cp "$tmp/Model_import_B2B_cmdc_poz.xlsx" "$here/help_jov/Model_import_B2B_cmdc_poz.xlsx"
echo "made $here/help_jov/Model_import_B2B_cmdc_poz.xlsx"
