# Unity batches for the lean build. A source that cannot share its batch (an
# anonymous-namespace or static name that another source of the batch also
# defines) is listed in BK_UNITY_ALONE and joins a batch of sources from other
# folders; one that clashes there too is listed in BK_UNITY_SINGLE and
# compiles alone. The probe
#   scripts/unity_probe.sh build/test
# compiles every batch syntax-only and names the sources that clash.
set(BK_UNITY_SINGLE
  src/data/tax_id.cpp
  src/logistics/ui/carriers_tab.cpp
  src/platform/core/durable_file.cpp
  tests/platform/durable_file_test.cpp
  tests/cash/shift_receipts_test.cpp
  tests/cash/shift_totals_test.cpp
  tests/clients/tracking_screen_test.cpp
  tests/data/partner_records_test.cpp
  tests/invoicing/post_once_test.cpp
  tests/invoicing/tls_test.cpp
  tests/invoicing/wsaa_test.cpp
  tests/invoicing/wsfe_test.cpp
  tests/reports/statistics_screen_test.cpp
  tests/sales/books_agree_test.cpp
  tests/sync/sync_push_test.cpp
  tests/sync/sync_service_test.cpp
  tests/sync/terminals_test.cpp
)
set(BK_UNITY_ALONE
  src/app/ui/main_shell.cpp
  src/app/ui/recovery_dialog.cpp
  src/app/ui/reset_dialog.cpp
  src/cash/ui/receipt_flows.cpp
  src/cash/ui/shift_lookups.cpp
  src/cash/ui/shift_receipts_section.cpp
  src/catalog/ui/product_sections.cpp
  src/catalog/ui/sales_channels_card.cpp
  src/clients/ui/cheques_tab.cpp
  src/clients/ui/clients_screen.cpp
  src/clients/ui/coupons_tab.cpp
  src/clients/ui/expenses_tab.cpp
  src/clients/ui/payables_tab.cpp
  src/clients/ui/receivables_tab.cpp
  src/clients/ui/tracking_screen.cpp
  src/clients/ui/tracking_tab_parts.cpp
  src/documents/sale_document_pages.cpp
  src/documents/sale_document_service.cpp
  src/documents/ui/whatsapp_dialog.cpp
  src/inventory/ui/inventory_screen.cpp
  src/inventory/ui/inventory_screen_actions.cpp
  src/inventory/ui/low_stock_screen.cpp
  src/inventory/ui/products_view.cpp
  src/inventory/ui/taxonomy_dialogs.cpp
  src/logistics/logistics_provider_service.cpp
  src/logistics/ui/new_route_sheet.cpp
  src/logistics/ui/route_sheet.cpp
  src/logistics/ui/shipping_module.cpp
  src/marketplace/ui/meli_screen.cpp
  src/platform/pdf/flow.cpp
  src/platform/pdf/layout.cpp
  src/pos/ui/exchange_dialog.cpp
  src/pos/ui/payment_checkout.cpp
  src/pos/ui/payment_dialog.cpp
  src/pos/ui/promotions_screen.cpp
  src/pos/ui/quote_dialogs.cpp
  src/pos/ui/variant_picker.cpp
  src/reports/report_analytics.cpp
  src/sales/service/fiscal_invoicing.cpp
  src/sales/service/sales_service.cpp
  src/reports/ui/statistics_screen.cpp
  src/reports/ui/statistics_widgets.cpp
  src/settings/ui/operation_sections.cpp
  src/suppliers/ui/supplier_dialogs.cpp
  src/suppliers/ui/suppliers_screen.cpp
  src/sync/sync_rows.cpp
  tests/cash/cash_screen_test.cpp
  tests/clients/profile_credit_note_test.cpp
  tests/data/commerce_records_test.cpp
  tests/inventory/catalogue_pdf_test.cpp
  tests/inventory/product_labels_test.cpp
  tests/invoicing/fiscal_setup_reach_test.cpp
  tests/invoicing/fiscal_setup_saved_test.cpp
  tests/reports/profitability_csv_test.cpp
  tests/reports/report_pdf_test.cpp
  tests/sales/fiscal_invoice_test.cpp
  tests/suppliers/suppliers_screens_test.cpp
  tests/sync/sync_pull_test.cpp
  tools/gallery/vat_report_shots.cpp
)

function(bk_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # Anonymous namespaces of one batch are one namespace: GCC warns on every
  # class that holds a member of such a type.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(regular)
  set(second)
  foreach(src ${sources})
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    if(rel IN_LIST BK_UNITY_SINGLE)
      continue()
    elseif(rel IN_LIST BK_UNITY_ALONE)
      list(APPEND second ${abs})
    else()
      list(APPEND regular ${abs})
    endif()
  endforeach()
  # Batches of 8 in the target's order, so a batch holds one module's sources.
  set(index 0)
  foreach(src ${regular})
    math(EXPR batch "${index} / 8")
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${batch})
    math(EXPR index "${index} + 1")
  endforeach()
  # A source that clashed there gets batches of sources from other folders
  # (other namespaces), dealt out in turn.
  list(LENGTH second count)
  if(count GREATER 0)
    math(EXPR batches "(${count} + 7) / 8")
    set(index 0)
    foreach(src ${second})
      math(EXPR batch "${index} % ${batches}")
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_apart_${batch})
      math(EXPR index "${index} + 1")
    endforeach()
  endif()
endfunction()
