# Unity batches for the test configuration. A source that cannot share a batch
# (an anonymous-namespace or static name that another source of its batch
# also defines) is listed here and compiles alone; the probe
#   scripts/unity_probe.sh build/test
# compiles every batch syntax-only and names the sources that clash.
set(BK_UNITY_ALONE
  src/app/ui/main_shell.cpp
  src/app/ui/recovery_dialog.cpp
  src/app/ui/reset_dialog.cpp
  src/cash/ui/receipt_flows.cpp
  src/cash/ui/shift_lookups.cpp
  src/cash/ui/shift_receipts_section.cpp
  src/catalog/ui/product_sections.cpp
  src/catalog/ui/sales_channels_card.cpp
  src/clients/ui/clients_screen.cpp
  src/clients/ui/tracking_screen.cpp
  src/clients/ui/tracking_tabs.cpp
  src/documents/sale_document_pages.cpp
  src/documents/sale_document_service.cpp
  src/documents/ui/whatsapp_dialog.cpp
  src/inventory/ui/inventory_screen.cpp
  src/inventory/ui/low_stock_screen.cpp
  src/inventory/ui/products_view.cpp
  src/inventory/ui/taxonomy_dialogs.cpp
  src/logistics/logistics_provider_service.cpp
  src/logistics/ui/new_route_sheet.cpp
  src/logistics/ui/shipping_module.cpp
  src/marketplace/ui/meli_screen.cpp
  src/platform/pdf/flow.cpp
  src/platform/pdf/layout.cpp
  src/pos/fiscal_invoicing.cpp
  src/pos/sales_service.cpp
  src/pos/ui/exchange_dialog.cpp
  src/pos/ui/payment_dialog.cpp
  src/pos/ui/promotions_screen.cpp
  src/pos/ui/quote_dialogs.cpp
  src/pos/ui/variant_picker.cpp
  src/reports/report_analytics.cpp
  src/reports/ui/statistics_screen.cpp
  src/settings/ui/operation_sections.cpp
  src/suppliers/ui/supplier_dialogs.cpp
  src/suppliers/ui/suppliers_screen.cpp
  src/sync/sync_rows.cpp
  tests/cash/cash_screen_test.cpp
  tests/cash/shift_receipts_test.cpp
  tests/cash/shift_totals_test.cpp
  tests/clients/profile_credit_note_test.cpp
  tests/clients/tracking_screen_test.cpp
  tests/data/commerce_records_test.cpp
  tests/data/partner_records_test.cpp
  tests/inventory/catalogue_pdf_test.cpp
  tests/inventory/product_labels_test.cpp
  tests/invoicing/fiscal_setup_reach_test.cpp
  tests/invoicing/post_once_test.cpp
  tests/invoicing/tls_test.cpp
  tests/invoicing/wsaa_test.cpp
  tests/invoicing/wsfe_test.cpp
  tests/pos/fiscal_invoice_test.cpp
  tests/reports/profitability_csv_test.cpp
  tests/reports/report_pdf_test.cpp
  tests/reports/statistics_screen_test.cpp
  tests/suppliers/suppliers_screens_test.cpp
  tests/sync/sync_pull_test.cpp
  tests/sync/sync_push_test.cpp
  tests/sync/sync_service_test.cpp
  tests/sync/terminals_test.cpp
  tools/gallery/vat_report_shots.cpp
)

function(bk_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # Anonymous namespaces of one batch are one namespace: GCC warns on every
  # class that holds a member of such a type.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  bk_unity_alone(${target})
endfunction()

function(bk_unity_alone target)
  set(alone)
  foreach(src ${BK_UNITY_ALONE})
    list(APPEND alone ${PROJECT_SOURCE_DIR}/${src})
  endforeach()
  if(alone)
    set_source_files_properties(${alone} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

