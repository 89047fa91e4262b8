# Placeholder until the page table generator lands: no page files embedded.
set(page_table_source "")
