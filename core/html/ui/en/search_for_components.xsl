<?xml version="1.0" encoding="UTF-8"?>
<!-- The search for events and tasks of the current calendars by their text. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">
        <nav class="searches">
          <a id="find-cals" class="search" data-view="search_for_cals" data-id="{//formdata/@id}" href="#">Calendars</a>
          <a id="find-components" class="search" data-view="search_for_components" data-id="{//formdata/@id}" href="#">Events and tasks</a>
          <a id="find-people" class="search" data-view="search_for_invite" data-id="{//formdata/@id}" href="#">People</a>
        </nav>
        <script>
          document.querySelectorAll("a.search").forEach(function(a) {
            a.href = "/command.shtml?view=" + a.dataset.view + ":main&amp;id=" + encodeURIComponent(a.dataset.id);
          });
        </script>
        <form class="dialog" id="search" method="post" action="/command.shtml">
          <xsl:call-template name="hidden"/>
          <input type="hidden" name="type" value="search_for_components"/>
          <label for="what">Find events and tasks</label>
          <input type="text" id="what" name="what"/>
          <p><input type="submit" id="find" value="Find"/></p>
          <xsl:if test="//compsearchresults/nomatch"><p class="nomatch">Nothing found.</p></xsl:if>
          <ul class="results">
            <xsl:for-each select="//compsearchresults/Event | //compsearchresults/Task">
              <li class="{name()}" data-uid="{@e_uid}"><xsl:value-of select="@e_Summary"/></li>
            </xsl:for-each>
          </ul>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
