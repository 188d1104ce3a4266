# Where the app looks for its backend by default: the local devstack (scripts/devstack start).
set(VELMORA_DEVSTACK_URL "http://127.0.0.1:54321")
# The devstack's public (anon) key for its dev-default JWT secret, as printed by
# `velmora-devstack anon-key`; the devstack tests check that the two still agree.
set(VELMORA_DEVSTACK_ANON_KEY
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZSIsInJlZiI6InZlbG1vcmFkZXZzdGFja2xvY2FsIiwicm9sZSI6ImFub24iLCJpYXQiOjE3MzU2ODk2MDAsImV4cCI6MjA1MTIyMjQwMH0.viSYKc-ONmf1S-lPZm710hD_fxlHTCB4DTTp3zWgkfI")
